// SPDX-License-Identifier: GPL-2.0-or-later
// The status of a hot folder as the watcher keeps it: built from what its dispatcher is doing
// and the records of its servers into the StatusBoard (which the status page reads), written to
// DIR/.work/.status.json for `tavonet watch --status`, and each final image counted as a
// receipt. A status file that cannot be written is said once, and again once it can be.
#ifndef TAVONET_TOOLS_FLEET_STATUS_PUBLISHER_H
#define TAVONET_TOOLS_FLEET_STATUS_PUBLISHER_H

#include <string>

#include "fleet/server_record.h"
#include "fleet/status_document.h"
#include "hotfolder/dispatcher.h"
#include "hotfolder/events.h"

namespace tavonet::fleet {

class StatusPublisher {
 public:
  // dir: the hot folder. None of the references is owned.
  StatusPublisher(StatusBoard& board, ServerBook& book, std::string dir, hotfolder::Events& events);

  // The board from view and the servers' records; the file too when writeFile.
  void Publish(const hotfolder::DispatchView& view, bool stopping, bool writeFile);
  // A run's end: a final image becomes a receipt and counts in today's totals.
  void RecordEnd(const hotfolder::JournalEntry& entry, hotfolder::RunEnd end);

 private:
  StatusBoard& board_;
  ServerBook& book_;
  std::string dir_;
  hotfolder::Events& events_;
  bool failing_ = false;  // the last write of the status file failed
};

}  // namespace tavonet::fleet

#endif  // TAVONET_TOOLS_FLEET_STATUS_PUBLISHER_H
