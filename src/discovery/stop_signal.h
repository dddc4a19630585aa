// SPDX-License-Identifier: MIT
// StopSignal: the stop request of the discovery thread, as a flag and as a handle that turns
// readable once it is raised, so a probe's receive wait wakes on it.
#ifndef TAVONET_DISCOVERY_STOP_SIGNAL_H
#define TAVONET_DISCOVERY_STOP_SIGNAL_H

#include <atomic>

#include <ace/Pipe.h>

namespace tavonet::discovery {

class StopSignal {
 public:
  // Opens a pipe for the handle; when that fails Handle() is ACE_INVALID_HANDLE and waiters
  // see only the flag.
  StopSignal();
  ~StopSignal();
  StopSignal(const StopSignal&) = delete;
  StopSignal& operator=(const StopSignal&) = delete;

  // Sets the flag and makes Handle() readable for good. Any thread, any number of times.
  void Raise();
  bool Raised() const { return raised_.load(); }
  // Readable once raised (nothing ever drains it); ACE_INVALID_HANDLE without a pipe.
  ACE_HANDLE Handle() const { return pipeOpen_ ? pipe_.read_handle() : ACE_INVALID_HANDLE; }

 private:
  std::atomic<bool> raised_{false};
  std::atomic<bool> written_{false};
  bool pipeOpen_ = false;
  ACE_Pipe pipe_;
};

}  // namespace tavonet::discovery

#endif  // TAVONET_DISCOVERY_STOP_SIGNAL_H
