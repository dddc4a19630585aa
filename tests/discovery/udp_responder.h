// SPDX-License-Identifier: MIT
// Test helpers for discovery: a real UDP responder that answers discovery requests from chosen
// source addresses, and the guard that keeps broadcasting tests inside the private namespace.
#ifndef TAVONET_TESTS_DISCOVERY_UDP_RESPONDER_H
#define TAVONET_TESTS_DISCOVERY_UDP_RESPONDER_H

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

namespace tavonet::testing {

// True inside scripts/netns-run (TAVONET_NETNS=1), the only place a test may broadcast.
bool InPrivateNetwork();

// Skips the current test with a visible message outside the private network namespace.
#define TAVONET_REQUIRE_PRIVATE_NETWORK()                                                   \
  do {                                                                                      \
    if (!::tavonet::testing::InPrivateNetwork()) {                                          \
      GTEST_SKIP() << "SKIPPED: this test broadcasts; run it inside scripts/netns-run "     \
                      "(TAVONET_NETNS=1)";                                                  \
    }                                                                                       \
  } while (0)

class UdpResponder {
 public:
  struct Reply {
    std::string source;  // dotted address the reply is sent from ("" = the listening socket)
    std::string bytes;   // the whole datagram, sent as is
  };

  // Listens on 0.0.0.0:port (0 picks a free port) with SO_REUSEADDR, so several responders on
  // one port all see a broadcast. Every request of exactly the 19 request bytes is counted on
  // arrival and then answered with each reply, in order, after delay. Stops when destroyed.
  UdpResponder(uint16_t port, std::vector<Reply> replies,
               std::chrono::milliseconds delay = std::chrono::milliseconds(0));
  ~UdpResponder();
  UdpResponder(const UdpResponder&) = delete;
  UdpResponder& operator=(const UdpResponder&) = delete;

  bool ok() const { return ok_; }
  uint16_t port() const { return port_; }
  int requestsSeen() const;
  // Destination addresses (dotted) of the requests seen, from IP_PKTINFO.
  std::vector<std::string> destinations() const;
  // Waits until at least `count` requests arrived; false after `timeout`.
  bool WaitForRequests(int count, std::chrono::milliseconds timeout) const;

 private:
  void Loop();

  std::vector<Reply> replies_;
  std::chrono::milliseconds delay_;
  int listenFd_ = -1;
  std::vector<int> sourceFds_;
  uint16_t port_ = 0;
  bool ok_ = false;
  std::atomic<bool> stop_{false};
  mutable std::mutex lock_;
  mutable std::condition_variable seen_;
  int requests_ = 0;
  std::vector<std::string> destinations_;
  std::thread thread_;
};

}  // namespace tavonet::testing

#endif  // TAVONET_TESTS_DISCOVERY_UDP_RESPONDER_H
