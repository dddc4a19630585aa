// The settings of one hot folder, as the command's options give them.
#ifndef TAVONET_TOOLS_HOTFOLDER_SETTINGS_H
#define TAVONET_TOOLS_HOTFOLDER_SETTINGS_H

#include <string>

#include "label_rule.h"

namespace tavonet::hotfolder {

struct Settings {
  std::string dir;            // DIR
  std::string server;         // --server, as given (receipts' "server")
  std::string user;           // the user name (receipts' "user"); never the password
  int copies = 1;             // --copies
  LabelRule labelRule;        // --label-from
  double interval = 1.0;      // --interval: seconds between job status queries
  double retryFirst = 2.0;    // --retry-first: first wait after a temporary failure
  double retryMax = 60.0;     // --retry-max: longest wait between two attempts
  double settle = 2.0;        // --settle: seconds a file closed after writing stays unchanged
                              // before it is taken (a file renamed in is taken at once)
  bool resendUncertain = false;  // --resend-uncertain: an image whose answer was lost after
                                 // every byte was sent is uploaded again (may burn twice)
  double blindAfter = 5.0;    // seconds beyond its chosen wait that a followed job may go unlooked
                              // at (the watcher stopped, the machine suspended) before it counts
                              // as an outage: the job then ends uncertain
  int statusGaps = 10;        // answers in a row without this job's status before it counts as
                              // lost from sight (uncertain)
  double heldRetry = 5.0;     // seconds between attempts to move images held in .work/
  bool handBackUnsent = false;  // a fleet: a temporary failure before every byte was sent ends
                              // the run (RunEnd::kHandedBack) instead of waiting for the server
  int paceMs = 0;             // pause after each 64 KiB piece of an upload (tests)
};

}  // namespace tavonet::hotfolder

#endif  // TAVONET_TOOLS_HOTFOLDER_SETTINGS_H
