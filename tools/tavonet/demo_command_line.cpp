// SPDX-License-Identifier: GPL-2.0-or-later
// tavonet demo: its options and documentation.
#include "command_notes.h"
#include "command_table.h"

namespace tavonet::tool {

// Binds the demo's command-line options straight to fields of values and returns its
// documentation. CLI11 keeps references to those fields and writes them while parsing, so values
// has to outlive command. RunDemo also reads an image size and a time limit, which get no option
// here and so keep what values.demo already holds.
cli::CommandDoc DefineDemo(CLI::App& command, CommandValues& values) {
  command.add_option("--simulator", values.demo.simulator, "path of tavonet-sim")->type_name("FILE");
  command.add_flag("--quiet", values.global.quiet, "no progress reports");
  command.add_option("--library", values.global.library, "path of libTavoNET.so")->type_name("FILE");
  command.add_flag("--library-output", values.global.libraryLines,
                   "show the plug-in's own diagnostic lines on standard error");
  // The exit statuses below are a hand-kept list: a new way for RunDemo to end needs its number
  // added.
  return Doc(
      {"The simulator gets a one-time user; the demo discovers it (one discovery broadcast),\n"
       "opens it by the address it was discovered at, logs in, burns a generated image with a\n"
       "generated label, follows the job to its end and prints a summary. tavonet-sim is\n"
       "searched as --simulator, TAVONET_SIM, next to the tool, then on PATH. Its files go in\n"
       "a folder of its own under TMPDIR (else /tmp), removed however the demo ends.",
       kLibraryNote, kSignalNote},
      {kLibraryEntry, {"TAVONET_SIM", "path of tavonet-sim when no --simulator is given"}},
      {kPluginFile},
      {{"tavonet demo", "a whole burn job against a simulated server on loopback"}},
      ExitStatuses({0, 1, 2, 3, 4, 5, 7, 8, 9, 10, 11, 12, 130}),
      {"tavonet(1)", "tavonet-sim(1)"});
}

}  // namespace tavonet::tool
