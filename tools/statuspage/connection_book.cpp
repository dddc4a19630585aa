// SPDX-License-Identifier: MIT
// Which connection the status page gives up when its slots run short.
#include "statuspage/connection_book.h"

namespace tavonet::statuspage {

// Picks the idle connections to give up, ordered by clock_, a counter stepped at each opening and
// request end. A victim leaves held_ at once but stays in the map until Closed, so it is not
// chosen twice. When the rest are busy the loop stops and held_ may exceed keep_.
std::vector<int> ConnectionBook::Opened(const void* key, int fd) {
  std::vector<int> victims;
  while (held_ >= keep_) {
    Connection* oldest = nullptr;
    for (auto& [other, c] : connections_)
      if (!c.busy && !c.givenUp && (oldest == nullptr || c.idleSince < oldest->idleSince)) oldest = &c;
    if (oldest == nullptr) break;
    oldest->givenUp = true;
    --held_;
    victims.push_back(oldest->fd);
  }
  connections_[key] = Connection{fd, ++clock_, false, false};
  ++held_;
  return victims;
}

void ConnectionBook::RequestBegan(const void* key) {
  const auto it = connections_.find(key);
  if (it != connections_.end()) it->second.busy = true;
}

void ConnectionBook::RequestEnded(const void* key) {
  const auto it = connections_.find(key);
  if (it == connections_.end()) return;
  it->second.busy = false;
  it->second.idleSince = ++clock_;
}

void ConnectionBook::Closed(const void* key) {
  const auto it = connections_.find(key);
  if (it == connections_.end()) return;
  // Opened already took a given-up connection off the count.
  if (!it->second.givenUp) --held_;
  connections_.erase(it);
}

}  // namespace tavonet::statuspage
