// SPDX-License-Identifier: GPL-2.0-or-later
// Images that no server holds, waiting for an upload slot in the order they arrived (taken_at):
// an image handed back by a failover goes before those taken after it.
#ifndef TAVONET_TOOLS_HOTFOLDER_ARRIVAL_QUEUE_H
#define TAVONET_TOOLS_HOTFOLDER_ARRIVAL_QUEUE_H

#include <nlohmann/json.hpp>

#include <cstddef>
#include <deque>
#include <optional>
#include <string>

#include "dispatcher.h"
#include "events.h"
#include "journal.h"

namespace tavonet::hotfolder {

class ArrivalQueue {
 public:
  struct Item {
    JournalEntry entry;
    WallClock::time_point since;  // when it joined the queue
  };

  // Inserts entry after every image taken before it or at the same time.
  void Insert(JournalEntry entry);
  // The place of image (0: first); nullopt when it is not queued (it went at once).
  std::optional<size_t> PlaceOf(const std::string& image) const;
  bool Empty() const { return items_.empty(); }
  size_t Size() const { return items_.size(); }
  Item& At(size_t i) { return items_[i]; }
  const std::deque<Item>& Items() const { return items_; }
  // Takes out the item at i.
  JournalEntry Take(size_t i);

 private:
  std::deque<Item> items_;
};

// Says that entry waits with ahead images before it: "NAME: queued for WHO (N before it)"; who
// as it is said, server the event's "server" (the one server it waits for, null for any).
void SayQueued(Events& events, const JournalEntry& entry, size_t ahead, const std::string& who,
               const nlohmann::json& server);

}  // namespace tavonet::hotfolder

#endif  // TAVONET_TOOLS_HOTFOLDER_ARRIVAL_QUEUE_H
