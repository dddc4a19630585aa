// SPDX-License-Identifier: MIT
// DiscoveryService: runs a discovery cycle about every 30 seconds on a thread of its own and
// keeps the entries of the latest complete cycle for snapshots.
#ifndef TAVONET_DISCOVERY_SERVICE_H
#define TAVONET_DISCOVERY_SERVICE_H

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <string>
#include <vector>

#include <ace/Thread.h>

#include "discovery/datagram.h"
#include "discovery/stop_signal.h"

namespace tavonet::discovery {

class DiscoveryService {
 public:
  // Starts the socket layer and the discovery thread at once; the first cycle starts right
  // away, the next ones betweenCycles after the end of the one before. port and destination
  // are handed to every probe (destination null: ACE's broadcast).
  // Prints "StartThread\n", then "thread has started successfully\n" or
  // "error: failed to start thread\n" to standard output.
  explicit DiscoveryService(uint16_t port = kDiscoveryPort, const char* destination = nullptr,
                            std::chrono::milliseconds betweenCycles = std::chrono::seconds(30));
  // Stop(), prints "cleanup\n" and shuts the socket layer down.
  ~DiscoveryService();
  DiscoveryService(const DiscoveryService&) = delete;
  DiscoveryService& operator=(const DiscoveryService&) = delete;

  // A copy of the entries of the latest complete cycle, ascending. Waits while a cycle runs
  // and, before the first cycle ended, for that one; returns at once once stopped or when the
  // thread never started. Empty until a cycle ended with an answer.
  std::vector<std::string> GetSnapshot() const;
  // Whether the latest complete cycle sent a request (false before one, when none could go out,
  // or when the thread never started). Waits as GetSnapshot does.
  bool LastCycleSent() const;

  // Stops the thread and joins it: a running cycle ends at once (its receive waits wake) and
  // leaves the entries as they were, as does the wait between cycles. Returns at once when the
  // thread never started or was stopped already. Not on the discovery thread.
  void Stop();

  bool ThreadStarted() const { return threadStarted_; }

 private:
  static ACE_THR_FUNC_RETURN ThreadMain(void* self);
  void RunThread();
  // One cycle without the lock: true with its entries in found when it ran to its end (empty
  // when no request went out or out of memory), false when the stop request cut it short.
  // *sent tells whether a request went out.
  bool RunCycle(std::vector<std::string>& found, bool* sent);

  const uint16_t port_;
  const bool hasDestination_;
  const std::string destination_;
  const std::chrono::milliseconds betweenCycles_;

  // Guards entries_ and the flags; changed_ is signalled when a cycle ends and on stop.
  mutable std::mutex lock_;
  mutable std::condition_variable changed_;
  std::vector<std::string> entries_;
  bool cycleRunning_ = false;
  bool cycleEnded_ = false;  // a cycle ran to its end
  bool cycleSent_ = false;   // the latest cycle that ran to its end sent a request
  bool stopRequested_ = false;

  // Wakes a probe's receive wait.
  StopSignal stopSignal_;

  bool threadStarted_ = false;
  bool joined_ = false;
  ACE_thread_t threadId_{};
  ACE_hthread_t threadHandle_{};
};

}  // namespace tavonet::discovery

#endif  // TAVONET_DISCOVERY_SERVICE_H
