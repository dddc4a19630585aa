// SPDX-License-Identifier: GPL-2.0-or-later
// tavonet watch: a hot folder that burns every image dropped into it on one server or a fleet, with
// the whole state in its journals and sub-folders (.work/, done/, failed/, uncertain/) so that a
// restart after any stop finishes what was begun. The hot folder itself is the hotfolder
// library; this is its command line.
#ifndef TAVONET_TOOLS_TAVONET_WATCH_COMMAND_H
#define TAVONET_TOOLS_TAVONET_WATCH_COMMAND_H

#include <string>
#include <vector>

#include "burn_label.h"
#include "commands.h"

namespace CLI {
class App;
}

namespace tavonet::tool {

struct HotFolderOptions {
  std::string dir;
  std::vector<std::string> servers;  // --server, repeatable
  bool discover = false;     // every server discovery finds
  int jobsPerServer = 2;     // a server's unfinished jobs at once
  double lostAfter = 600.0;  // seconds without an answer before an accepted job is uncertain
  std::string config;        // --config FILE
  bool status = false;       // --status: print the status of DIR's watcher and exit
  int copies = 1;
  std::string labelFrom;     // "" = beside
  std::string medium;        // --medium: capacity of a folder's discs ("" = one disc)
  LabelOptions label;        // --label-size, --label-ring, --label-page, --field (no artwork)
  double interval = 1.0;     // seconds between job status queries
  double retryFirst = 2.0;   // first wait after a temporary failure
  double retryMax = 60.0;    // longest wait between two attempts
  double settle = 2.0;       // seconds a file closed after writing must stay unchanged
  bool resendUncertain = false;  // upload again an image whose answer was lost
  std::string statusHttp;        // --status-http ADDRESS:PORT: the status page
  std::string statusTokenFile;   // --status-token-file FILE: its token
  CLI::App* command = nullptr;   // the parsed command: which options were given
};

// Adds the watch command's own options to command; the caller adds the common ones.
void AddWatchOptions(CLI::App& command, HotFolderOptions& options);

// The watch command's notes: how the folder, its receipts, the servers, the config file and
// the status work, the first paragraphs of its --help footer and manual page.
extern const char kWatchNotes[];

// Runs until SIGINT or SIGTERM. Throws ToolError when the watcher itself cannot run (folder
// not usable or watched by another process, no credentials, no plug-in), or when the folder is
// removed or renamed while watched (kExitUsage).
int RunWatch(const GlobalOptions& global, const HotFolderOptions& options);

}  // namespace tavonet::tool

#endif  // TAVONET_TOOLS_TAVONET_WATCH_COMMAND_H
