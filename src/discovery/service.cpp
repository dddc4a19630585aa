// DiscoveryService and its thread.
#include "discovery/service.h"

#include <chrono>

#include "base/diagnostics.h"
#include "base/platform.h"
#include "discovery/probe.h"

namespace tavonet::discovery {
namespace {

constexpr int kSecondsBetweenCycles = 30;

using base::PrintDiagnostic;

}  // namespace

DiscoveryService::DiscoveryService(uint16_t port, const char* destination)
    : port_(port),
      hasDestination_(destination != nullptr),
      destination_(destination != nullptr ? destination : "") {
  base::StartSockets();
  PrintDiagnostic("StartThread\n");
  stop_ = false;
  threadStarted_ = ACE_Thread::spawn(&DiscoveryService::ThreadMain, this,
                                     THR_NEW_LWP | THR_JOINABLE, &threadId_, &threadHandle_) == 0;
  PrintDiagnostic(threadStarted_ ? "thread has started successfully\n"
                                 : "error: failed to start thread\n");
}

DiscoveryService::~DiscoveryService() {
  {
    std::lock_guard<std::mutex> guard(stopLock_);
    stop_ = true;
  }
  stopSignal_.notify_all();
  if (threadStarted_) ACE_Thread::join(threadHandle_);
  PrintDiagnostic("cleanup\n");
  base::StopSockets();
}

std::vector<std::string> DiscoveryService::GetSnapshot() const {
  std::lock_guard<std::mutex> guard(entriesLock_);
  return entries_;
}

ACE_THR_FUNC_RETURN DiscoveryService::ThreadMain(void* self) {
  static_cast<DiscoveryService*>(self)->RunThread();
  return 0;
}

void DiscoveryService::RunThread() {
  PrintDiagnostic("threadRecorderDiscovery\n");
  while (!stop_) {
    RunCycle();
    bool stopped = false;
    for (int i = 0; i < kSecondsBetweenCycles && !stopped; ++i) stopped = WaitOneSecondForStop();
  }
}

bool DiscoveryService::WaitOneSecondForStop() {
  std::unique_lock<std::mutex> guard(stopLock_);
  return stopSignal_.wait_for(guard, std::chrono::seconds(1), [this] { return stop_.load(); });
}

void DiscoveryService::RunCycle() {
  std::lock_guard<std::mutex> guard(entriesLock_);
  entries_.clear();
  try {
    DiscoveryProbe probe(port_, 0, 0, 0, 0, hasDestination_ ? destination_.c_str() : nullptr);
    if (probe.Run()) entries_.assign(probe.Entries().begin(), probe.Entries().end());
  } catch (...) {
    // Out of memory during a cycle: this round lists no servers; the next one tries again.
    entries_.clear();
  }
}

}  // namespace tavonet::discovery
