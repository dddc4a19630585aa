// SPDX-License-Identifier: GPL-2.0-or-later
// The arrival-ordered queue of unsent images.
#include "arrival_queue.h"

#include <algorithm>

namespace tavonet::hotfolder {

size_t ArrivalQueue::Insert(JournalEntry entry) {
  const auto at = std::find_if(items_.begin(), items_.end(), [&](const Item& queued) {
    return queued.entry.takenAt > entry.takenAt;
  });
  const size_t place = static_cast<size_t>(at - items_.begin());
  items_.insert(at, Item{std::move(entry), WallClock::now()});
  return place;
}

JournalEntry ArrivalQueue::Take(size_t i) {
  JournalEntry entry = std::move(items_[i].entry);
  items_.erase(items_.begin() + static_cast<std::ptrdiff_t>(i));
  return entry;
}

}  // namespace tavonet::hotfolder
