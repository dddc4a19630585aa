// SPDX-License-Identifier: MIT
// What the socket layer's shared part (socket_io.cpp) and its platform's part
// (socket_io_posix.cpp, socket_io_windows.cpp) give each other: the clock every deadline is read
// on, the wait for readiness, and one non-blocking send or receive.
#ifndef TAVONET_HTTP_SOCKET_PLATFORM_H
#define TAVONET_HTTP_SOCKET_PLATFORM_H

#include "http/socket_io.h"

namespace tavonet::http {

// The most pieces one SendParts takes.
constexpr int kMaxSendParts = 8;

// The clock of every deadline: steady_clock's now, which the fault seam of a test's build moves
// ahead to pass a deadline without the wait. Defined beside the platform's system calls
// (socket_calls.cpp on POSIX, socket_io_windows.cpp on Windows).
Deadline Now();

// Milliseconds to the deadline, rounded up; -1 once it has passed.
int MillisecondsLeft(Deadline deadline);

// Waits until the socket is ready for writing (forWrite) or reading, resuming after an
// interruption with the time left to the same deadline. True when ready, or when the socket
// reported an error that the next call on it reports; false on time-out or a failed wait.
bool WaitReady(ACE_HANDLE handle, bool forWrite, Deadline deadline);

// Why a call that moved no bytes returned -1.
enum class CallRefusal {
  kInterrupted,  // a signal came first: the call may be made again at once
  kWouldBlock,   // the socket cannot take (or has) bytes now: wait for readiness, then again
  kFailed,       // any other error: the connection is of no further use
};

// One vectored send of every byte of parts[0..count) (count <= kMaxSendParts, no empty piece)
// that never waits and never raises SIGPIPE: the bytes the socket took (>= 0), or -1 with *why.
ssize_t SendOnce(ACE_HANDLE handle, const IoPart* parts, int count, CallRefusal* why);

// One receive of at most length bytes that never waits (peek: leaving them queued): the count,
// 0 when the peer closed, or -1 with *why.
ssize_t ReceiveOnce(ACE_HANDLE handle, void* buffer, size_t length, bool peek, CallRefusal* why);

}  // namespace tavonet::http

#endif  // TAVONET_HTTP_SOCKET_PLATFORM_H
