// SPDX-License-Identifier: MIT
// The hook: thread-local counting, one fault handed out per arming.
#include "socket_fault_injector.h"

namespace tavonet::hardening {
namespace {

using http::SocketCall;
using http::SocketFault;

thread_local bool tArmed = false;
thread_local long tCount = 0;
thread_local long tFailAt = 0;
thread_local SocketFault tFault = SocketFault::kNone;
thread_local bool tInjected = false;
thread_local SocketCall tInjectedCall = SocketCall::kConnect;

SocketFault Hook(SocketCall call) {
  if (!tArmed || ++tCount != tFailAt) return SocketFault::kNone;
  tInjected = true;
  tInjectedCall = call;
  return tFault;
}

}  // namespace

void ArmSocketFault(long failAt, SocketFault fault) {
  http::SetSocketFaultHook(Hook);
  tCount = 0;
  tFailAt = failAt;
  tFault = fault;
  tInjected = false;
  tArmed = true;
}

long DisarmSocketFault() {
  tArmed = false;
  return tCount;
}

bool SocketFaultInjected() { return tInjected; }

SocketCall InjectedCall() { return tInjectedCall; }

}  // namespace tavonet::hardening
