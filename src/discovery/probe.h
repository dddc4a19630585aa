// SPDX-License-Identifier: MIT
// DiscoveryProbe: one discovery cycle. It broadcasts the request datagram and collects the
// distinct replies of burn servers as a sorted set of entry texts.
#ifndef TAVONET_DISCOVERY_PROBE_H
#define TAVONET_DISCOVERY_PROBE_H

#include <cstdint>
#include <set>
#include <string>

#include <ace/INET_Addr.h>
#include <ace/SOCK_Dgram_Bcast.h>
#include <ace/Time_Value.h>

namespace tavonet::discovery {

class StopSignal;

class DiscoveryProbe {
 public:
  // port: the servers' UDP port. retries: requests a cycle may send (0 means 2). seconds and
  // microseconds: the listening time per request (both 0 means 1 s); divisor: the receive
  // time-out in microseconds (0 means 100000). Receive slots = listening time / divisor, and at
  // most that many distinct entries are kept (10 with the defaults).
  // destination: null sends with ACE's broadcast (to the broadcast address of every
  // broadcast-capable interface on this port); else a dotted IPv4 address sent to instead.
  // The socket is opened here on an ephemeral port; when that fails every send fails.
  DiscoveryProbe(uint16_t port, int retries = 0, long seconds = 0, long microseconds = 0,
                 long divisor = 0, const char* destination = nullptr);
  ~DiscoveryProbe();
  DiscoveryProbe(const DiscoveryProbe&) = delete;
  DiscoveryProbe& operator=(const DiscoveryProbe&) = delete;

  // Sends up to `retries` requests while fewer than `slots` entries are found, and after each
  // request that went out makes up to `slots` receive attempts (each waits at most the receive
  // time-out). True when at least one request went out; false at once when retries <= 0.
  // stop (may be null, not owned): once raised, the cycle ends at once, also in the middle of a
  // receive wait, and CutShort() is true; what was found so far stays in Entries().
  bool Run(const StopSignal* stop = nullptr);

  // True when the last Run ended on the stop signal before its cycle was complete.
  bool CutShort() const { return cutShort_; }

  // The distinct entries found, byte-wise ascending.
  const std::set<std::string>& Entries() const { return entries_; }
  int FoundCount() const { return foundCount_; }
  int ReceiveSlots() const { return receiveSlots_; }

 private:
  bool Send();
  // One receive attempt: a datagram within the time-out is filtered and its entry kept. The
  // wait ends early when stop is raised, and sets cutShort_.
  void ReceiveOne(const StopSignal* stop);
  bool Stopped(const StopSignal* stop);

  int retries_;
  int receiveSlots_;
  ACE_Time_Value receiveTimeout_;
  uint16_t port_;
  bool hasDestination_ = false;
  ACE_INET_Addr destination_;
  bool socketOpen_ = false;
  ACE_SOCK_Dgram_Bcast socket_;
  int foundCount_ = 0;
  bool cutShort_ = false;
  std::set<std::string> entries_;
};

}  // namespace tavonet::discovery

#endif  // TAVONET_DISCOVERY_PROBE_H
