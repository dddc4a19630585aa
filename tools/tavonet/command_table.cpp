// SPDX-License-Identifier: GPL-2.0-or-later
// The rows of tavonet's command table.
#include "command_table.h"

namespace tavonet::tool {

// Ties each command word to the function that defines its options and the one that runs it. The
// command line walks the rows to make a subcommand of each, then looks up the row whose subcommand
// was parsed. The run lambdas capture nothing, which lets them convert to plain function pointers;
// each hands its command the shared options and, where it has them, its own.
const std::vector<CommandRow>& Commands() {
  // Built once, on the first call, and never changed, so the row pointers that CommandLine::Parsed
  // returns stay valid.
  static const std::vector<CommandRow> rows = {
      {"list", "print the burn servers that answer one discovery round (about 2 s)", DefineList,
       [](const CommandValues& v) { return RunList(v.global); }},
      {"info", "open a server and print its properties", DefineInfo,
       [](const CommandValues& v) { return RunInfo(v.global, v.server); }},
      {"burn", "log in, upload an image (and a label) as a burn job", DefineBurn,
       [](const CommandValues& v) { return RunBurn(v.global, v.burn); }},
      {"image", "make a folder into the image files a burn of it would send (no server needed)",
       DefineImage, [](const CommandValues& v) { return RunImage(v.global, v.image); }},
      {"job", "print the status of a job, or follow it (--watch)", DefineJob,
       [](const CommandValues& v) { return RunJob(v.global, v.job); }},
      {"label", "render the label a burn would send into a file, or a PNG preview of it",
       DefineLabel, [](const CommandValues& v) { return RunLabel(v.global, v.label); }},
      {"watch",
       "burn every image and folder dropped into a folder on one server or a fleet, until stopped",
       DefineWatch, [](const CommandValues& v) { return RunWatch(v.global, v.hotFolder); }},
      {"demo", "start tavonet-sim on loopback and run a whole burn job against it", DefineDemo,
       [](const CommandValues& v) { return RunDemo(v.global, v.demo); }},
  };
  return rows;
}

}  // namespace tavonet::tool
