// SPDX-License-Identifier: MIT
// DiscoveryService and its thread.
#include "discovery/service.h"

#include <utility>

#include "base/diagnostics.h"
#include "base/platform.h"
#include "discovery/probe.h"

namespace tavonet::discovery {
namespace {

using base::PrintDiagnostic;

}  // namespace

DiscoveryService::DiscoveryService(uint16_t port, const char* destination,
                                   std::chrono::milliseconds betweenCycles)
    : port_(port),
      hasDestination_(destination != nullptr),
      destination_(destination != nullptr ? destination : ""),
      betweenCycles_(betweenCycles) {
  base::StartSockets();
  PrintDiagnostic("StartThread\n");
  threadStarted_ = ACE_Thread::spawn(&DiscoveryService::ThreadMain, this,
                                     THR_NEW_LWP | THR_JOINABLE, &threadId_, &threadHandle_) == 0;
  PrintDiagnostic(threadStarted_ ? "thread has started successfully\n"
                                 : "error: failed to start thread\n");
}

DiscoveryService::~DiscoveryService() {
  Stop();
  PrintDiagnostic("cleanup\n");
  base::StopSockets();
}

void DiscoveryService::Stop() {
  {
    std::lock_guard<std::mutex> guard(lock_);
    stopRequested_ = true;
  }
  stopSignal_.Raise();
  changed_.notify_all();
  if (threadStarted_ && !joined_) {
    ACE_Thread::join(threadHandle_);
    joined_ = true;
  }
}

std::vector<std::string> DiscoveryService::GetSnapshot() const {
  std::unique_lock<std::mutex> guard(lock_);
  changed_.wait(guard, [this] {
    return stopRequested_ || !threadStarted_ || (cycleEnded_ && !cycleRunning_);
  });
  return entries_;
}

bool DiscoveryService::LastCycleSent() const {
  std::unique_lock<std::mutex> guard(lock_);
  changed_.wait(guard, [this] {
    return stopRequested_ || !threadStarted_ || (cycleEnded_ && !cycleRunning_);
  });
  return cycleEnded_ && cycleSent_;
}

ACE_THR_FUNC_RETURN DiscoveryService::ThreadMain(void* self) {
  static_cast<DiscoveryService*>(self)->RunThread();
  return 0;
}

void DiscoveryService::RunThread() {
  PrintDiagnostic("threadRecorderDiscovery\n");
  std::unique_lock<std::mutex> guard(lock_);
  while (!stopRequested_) {
    cycleRunning_ = true;
    guard.unlock();
    std::vector<std::string> found;
    bool sent = false;
    const bool complete = RunCycle(found, &sent);
    guard.lock();
    cycleRunning_ = false;
    if (complete) {
      entries_ = std::move(found);
      cycleSent_ = sent;
      cycleEnded_ = true;
    }
    changed_.notify_all();
    changed_.wait_for(guard, betweenCycles_, [this] { return stopRequested_; });
  }
}

bool DiscoveryService::RunCycle(std::vector<std::string>& found, bool* sent) {
  try {
    DiscoveryProbe probe(port_, 0, 0, 0, 0, hasDestination_ ? destination_.c_str() : nullptr);
    *sent = probe.Run(&stopSignal_);
    if (probe.CutShort()) return false;
    if (*sent) found.assign(probe.Entries().begin(), probe.Entries().end());
  } catch (...) {
    // Out of memory during a cycle: this round lists no servers; the next one tries again.
    found.clear();
  }
  return true;
}

}  // namespace tavonet::discovery
