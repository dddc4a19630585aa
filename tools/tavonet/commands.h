// SPDX-License-Identifier: GPL-2.0-or-later
// The tool's commands: list, info, burn, job, label and demo. Each returns an exit status or throws
// ToolError with the one line that explains the failure.
#ifndef TAVONET_TOOLS_TAVONET_COMMANDS_H
#define TAVONET_TOOLS_TAVONET_COMMANDS_H

#include <string>

#include "burn_job.h"
#include "data_disc.h"
#include "burn_label.h"

namespace tavonet::tool {

// Options every command takes.
struct GlobalOptions {
  std::string library;       // --library: path of libTavoNET.so ("" = searched)
  double wait = 3.0;         // --wait: seconds a bare SERVER name waits for discovery
  bool json = false;         // --json: machine-readable output on standard output
  bool quiet = false;        // --quiet: no progress reports
  bool libraryLines = false; // --library-output: show the plug-in's own lines on stderr
  std::string user;          // --user
  std::string passwordFile;  // --password-file
};

struct BurnOptions {
  std::string server;
  std::string image;    // an image file, or a folder to burn as data discs
  LabelOptions label;   // label.artwork "" = none
  int copies = 1;
  bool watch = false;
  WatchOptions watchOptions;
  DiscOptions disc;  // a folder's discs
};

struct JobOptions {
  std::string server;
  int jobId = -1;
  bool watch = false;
  WatchOptions watchOptions;
};

struct LabelCommandOptions {
  LabelOptions label;  // label.artwork: ART
  std::string output;  // -o FILE: the BMP a burn would send (.bmp), or a PNG preview of it (.png)
  std::string image;   // --image FILE: the image whose fields a burn would give; "" = none
  int copies = 1;      // --copies: {copies}
};

struct DemoOptions {
  std::string simulator;  // --simulator: path of tavonet-sim ("" = searched)
  size_t imageBytes = 8u << 20;
  double timeLimit = 60.0;
};

int RunList(const GlobalOptions& global);
int RunInfo(const GlobalOptions& global, const std::string& server);
int RunBurn(const GlobalOptions& global, const BurnOptions& options);
int RunJob(const GlobalOptions& global, const JobOptions& options);
// Writes the label a burn with these options would send, or its preview; loads no plug-in and
// sends nothing.
int RunLabel(const GlobalOptions& global, const LabelCommandOptions& options);
int RunDemo(const GlobalOptions& global, const DemoOptions& options);

}  // namespace tavonet::tool

#endif  // TAVONET_TOOLS_TAVONET_COMMANDS_H
