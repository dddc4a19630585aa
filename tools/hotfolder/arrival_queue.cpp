// SPDX-License-Identifier: GPL-2.0-or-later
// The arrival-ordered queue of unsent images.
#include "arrival_queue.h"

#include <algorithm>

#include "folder_discs.h"

namespace tavonet::hotfolder {

void ArrivalQueue::Insert(JournalEntry entry) {
  // Stops at the first strictly later image, which keeps the queue sorted: with times 10, 20, 30,
  // a new 20 lands before the 30.
  const auto at = std::find_if(items_.begin(), items_.end(), [&](const Item& queued) {
    return queued.entry.takenAt > entry.takenAt;
  });
  // The waiting time starts now, even for an image taken long ago and handed back.
  items_.insert(at, Item{std::move(entry), WallClock::now()});
}

std::optional<size_t> ArrivalQueue::PlaceOf(const std::string& image) const {
  for (size_t place = 0; place < items_.size(); ++place)
    if (items_[place].entry.image == image) return place;
  return std::nullopt;
}

JournalEntry ArrivalQueue::Take(size_t i) {
  // Moved out before erase destroys the item. The index is not checked: i must be below Size().
  JournalEntry entry = std::move(items_[i].entry);
  items_.erase(items_.begin() + static_cast<std::ptrdiff_t>(i));
  return entry;
}

void SayQueued(Events& events, const JournalEntry& entry, size_t ahead, const std::string& who,
               const nlohmann::json& server) {
  // With none ahead the words drop the count, but the event still carries 0.
  events.Say("queued",
             ItemWords(events, entry) + ": queued for " + who +
                 (ahead > 0 ? " (" + std::to_string(ahead) + " before it)" : ""),
             ItemFields(entry, {{"server", server}, {"ahead", ahead}}));
}

}  // namespace tavonet::hotfolder
