// DiscoveryService: runs a discovery cycle about every 30 seconds on a thread of its own and
// keeps the entries of the latest cycle for snapshots.
#ifndef TAVONET_DISCOVERY_SERVICE_H
#define TAVONET_DISCOVERY_SERVICE_H

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <string>
#include <vector>

#include <ace/Thread.h>

#include "discovery/datagram.h"

namespace tavonet::discovery {

class DiscoveryService {
 public:
  // Starts the socket layer and the discovery thread at once; the first cycle starts right
  // away. port and destination are handed to every probe (destination null: ACE's broadcast).
  // Prints "StartThread\n", then "thread has started successfully\n" or
  // "error: failed to start thread\n" to standard output.
  explicit DiscoveryService(uint16_t port = kDiscoveryPort, const char* destination = nullptr);
  // Stops the thread (waiting for a running cycle to end; returns at once when the thread never
  // started), prints "cleanup\n" and shuts the socket layer down.
  ~DiscoveryService();
  DiscoveryService(const DiscoveryService&) = delete;
  DiscoveryService& operator=(const DiscoveryService&) = delete;

  // A copy of the entries of the latest cycle, ascending; waits while a cycle runs and then
  // returns that cycle's result. Empty before the first cycle ended with an answer.
  std::vector<std::string> GetSnapshot() const;

  bool ThreadStarted() const { return threadStarted_; }

 private:
  static ACE_THR_FUNC_RETURN ThreadMain(void* self);
  void RunThread();
  // One cycle under the entry lock: clears the entries and fills them from a fresh probe.
  void RunCycle();
  // Waits up to one second; true when the stop flag is set.
  bool WaitOneSecondForStop();

  const uint16_t port_;
  const bool hasDestination_;
  const std::string destination_;

  mutable std::mutex entriesLock_;
  std::vector<std::string> entries_;

  std::mutex stopLock_;
  std::condition_variable stopSignal_;
  std::atomic<bool> stop_{false};

  bool threadStarted_ = false;
  ACE_thread_t threadId_{};
  ACE_hthread_t threadHandle_{};
};

}  // namespace tavonet::discovery

#endif  // TAVONET_DISCOVERY_SERVICE_H
