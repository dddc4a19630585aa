// SPDX-License-Identifier: MIT
// The status page's open connections, as its server thread sees them open, begin and end
// requests, and close: when the free slots run short, the connection that has waited longest
// without a request under way (idle, or still sending its request head) is given up first, so
// that idle or slow clients holding every slot cannot keep a new client waiting for the idle
// time-out. Pure bookkeeping: the server closes what it is told to.
#ifndef TAVONET_TOOLS_STATUSPAGE_CONNECTION_BOOK_H
#define TAVONET_TOOLS_STATUSPAGE_CONNECTION_BOOK_H

#include <cstddef>
#include <cstdint>
#include <map>
#include <vector>

namespace tavonet::statuspage {

class ConnectionBook {
 public:
  // keep: connections held at most; from then on each new one gives up the longest idle one.
  explicit ConnectionBook(size_t keep) : keep_(keep) {}

  // A connection (key: the server's handle) opened on socket fd. The sockets to give up now,
  // oldest idle first, so that at most `keep` stay (none when the others all have requests
  // under way); the new one itself is never among them.
  std::vector<int> Opened(const void* key, int fd);
  // A request head came whole (begun) or its reply went out (ended: idle again from now).
  void RequestBegan(const void* key);
  void RequestEnded(const void* key);
  // The connection is gone (closed by either side, or given up).
  void Closed(const void* key);
  // Connections held and not given up.
  size_t Held() const { return held_; }

 private:
  struct Connection {
    int fd = -1;
    uint64_t idleSince = 0;  // a running count: smaller is older
    bool busy = false;       // a request under way
    bool givenUp = false;    // told to close, not yet closed
  };
  size_t keep_;
  size_t held_ = 0;
  uint64_t clock_ = 0;
  std::map<const void*, Connection> connections_;
};

}  // namespace tavonet::statuspage

#endif  // TAVONET_TOOLS_STATUSPAGE_CONNECTION_BOOK_H
