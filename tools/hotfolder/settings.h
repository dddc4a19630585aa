// SPDX-License-Identifier: GPL-2.0-or-later
// The settings of one hot folder, as the command's options give them.
#ifndef TAVONET_TOOLS_HOTFOLDER_SETTINGS_H
#define TAVONET_TOOLS_HOTFOLDER_SETTINGS_H

#include <cstdint>
#include <map>
#include <optional>
#include <string>

#include "label/label_layout.h"
#include "label/label_template.h"
#include "label_rule.h"

namespace tavonet::hotfolder {

// How the labels of one server are drawn from artwork other than a BMP (which goes as it is).
struct LabelLook {
  label::LabelSize size;                // label_size, --label-size (default 1400x1400)
  std::optional<label::DiscRing> ring;  // label_ring, --label-ring; none: nothing masked
  int page = 1;                         // label_page, --label-page: the PDF page
};

struct Settings {
  std::string dir;            // DIR
  std::string server;         // --server, as given (receipts' "server")
  std::string user;           // the user name (receipts' "user"); never the password
  int copies = 1;             // --copies
  LabelRule labelRule;        // --label-from
  LabelLook labelLook;        // the labels of every server without a look of its own
  std::map<std::string, LabelLook> labelLookOf;  // by server id: a fleet server's own
                                                 // label_size and label_ring
  label::FieldValues labelFields;  // [label_fields] and --field: {title} and any other field,
                                   // over the ones an item gives
  std::string medium;         // --medium as given, for receipts ("" none: a folder is one disc
                              // of whatever size it needs)
  uint64_t discBytes = 0;     // its capacity: a folder taken from now on is divided into discs
                              // of at most this many bytes (0: any size)
  std::optional<int64_t> imageDate;  // SOURCE_DATE_EPOCH: the date of every image a folder taken
                                     // from now on is made into (none: each dated as it is made)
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

  // The look of server's labels: its own, else labelLook.
  const LabelLook& LookFor(const std::string& server) const {
    const auto own = labelLookOf.find(server);
    return own == labelLookOf.end() ? labelLook : own->second;
  }
};

}  // namespace tavonet::hotfolder

#endif  // TAVONET_TOOLS_HOTFOLDER_SETTINGS_H
