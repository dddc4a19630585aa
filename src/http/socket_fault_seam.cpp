// SPDX-License-Identifier: MIT
// The fault seam's system calls and clock, in place of socket_calls.cpp: linked only into the
// socket fault test, whose hook decides before each call whether it fails, and how.
#include "http/socket_fault_seam.h"

#include <cerrno>

#include "http/socket_calls.h"

namespace tavonet::http {
namespace {

SocketFaultHook gFaultHook = nullptr;
// How far the seam has moved the clock ahead (time-outs without the wait).
thread_local std::chrono::steady_clock::duration tClockAhead{};
// A call that "would block until the deadline": the next wait times out.
thread_local bool tTimeOutPending = false;

SocketFault FaultFor(SocketCall call) {
  return gFaultHook != nullptr ? gFaultHook(call) : SocketFault::kNone;
}

// The call fails with error; a reset shuts the connection down first, so that later calls see
// it gone as they would after a real one.
template <class Result>
Result FailWith(ACE_HANDLE handle, SocketFault fault, int error) {
  if (fault == SocketFault::kReset) ::shutdown(handle, SHUT_RDWR);
  errno = error;
  return static_cast<Result>(-1);
}

// The faults a send and a receive share: the call fails with the error the fault stands for (a
// time-out as "would block", the next wait then running out of time when timeOutWaits); false
// when the call is to run.
bool FailedTransfer(ACE_HANDLE handle, SocketFault fault, bool timeOutWaits, ssize_t* result) {
  switch (fault) {
    case SocketFault::kInterrupted:
      *result = FailWith<ssize_t>(handle, fault, EINTR);
      return true;
    case SocketFault::kWouldBlock:
      *result = FailWith<ssize_t>(handle, fault, EAGAIN);
      return true;
    case SocketFault::kReset:
      *result = FailWith<ssize_t>(handle, fault, ECONNRESET);
      return true;
    case SocketFault::kTimeOut:
      if (timeOutWaits) tTimeOutPending = true;
      *result = FailWith<ssize_t>(handle, fault, EAGAIN);
      return true;
    default:
      return false;
  }
}

}  // namespace

void SetSocketFaultHook(SocketFaultHook hook) { gFaultHook = hook; }

Deadline Now() { return std::chrono::steady_clock::now() + tClockAhead; }

int SysConnect(ACE_HANDLE handle, const sockaddr* address, socklen_t size) {
  const SocketFault fault = FaultFor(SocketCall::kConnect);
  if (fault == SocketFault::kReset) return FailWith<int>(handle, SocketFault::kNone, ECONNREFUSED);
  const int result = ::connect(handle, address, size);
  if (result != 0 && errno != EINPROGRESS) return result;
  switch (fault) {
    case SocketFault::kInterrupted:
      return FailWith<int>(handle, fault, EINTR);
    case SocketFault::kTimeOut:
      tTimeOutPending = true;
      return FailWith<int>(handle, fault, EINPROGRESS);
    case SocketFault::kWouldBlock:
      return FailWith<int>(handle, fault, EINPROGRESS);
    default:
      return result;
  }
}

int SysPoll(pollfd* pfd, int milliseconds, Deadline deadline) {
  const SocketFault fault = FaultFor(SocketCall::kWait);
  if (fault == SocketFault::kTimeOut || tTimeOutPending) {
    tTimeOutPending = false;
    const auto now = Now();
    if (deadline > now) tClockAhead += deadline - now;
    return 0;
  }
  if (fault == SocketFault::kInterrupted) return FailWith<int>(pfd->fd, fault, EINTR);
  if (fault == SocketFault::kWouldBlock) return FailWith<int>(pfd->fd, fault, EAGAIN);
  if (fault == SocketFault::kReset) ::shutdown(pfd->fd, SHUT_RDWR);
  return ::poll(pfd, 1, milliseconds);
}

ssize_t SysSendmsg(ACE_HANDLE handle, msghdr* message, int flags) {
  const SocketFault fault = FaultFor(SocketCall::kSend);
  ssize_t failed = 0;
  if (FailedTransfer(handle, fault, true, &failed)) return failed;
  if (fault == SocketFault::kShortCount) {
    iovec first = message->msg_iov[0];
    first.iov_len = 1;
    msghdr one = *message;
    one.msg_iov = &first;
    one.msg_iovlen = 1;
    return ::sendmsg(handle, &one, flags);
  }
  return ::sendmsg(handle, message, flags);
}

ssize_t SysRecv(ACE_HANDLE handle, void* buffer, size_t length, int flags) {
  const bool peek = (flags & MSG_PEEK) != 0;
  const SocketFault fault = FaultFor(peek ? SocketCall::kPeek : SocketCall::kReceive);
  ssize_t failed = 0;
  // A peek never waits afterwards: its time-out only finds nothing.
  if (FailedTransfer(handle, fault, !peek, &failed)) return failed;
  if (fault == SocketFault::kShortCount) return ::recv(handle, buffer, length > 0 ? 1 : 0, flags);
  return ::recv(handle, buffer, length, flags);
}

}  // namespace tavonet::http
