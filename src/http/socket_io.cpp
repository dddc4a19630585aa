// SPDX-License-Identifier: MIT
// The timed socket calls every platform shares: deadlines, the vectored send that continues
// where a partial write stopped, and the receives that wait for readiness. The socket is
// non-blocking, so no call waits past its deadline, and a wait that a signal interrupts resumes
// with the time left to the same deadline. The platform's own calls are socket_io_posix.cpp
// and socket_io_windows.cpp.
#include "http/socket_io.h"

#include <ace/OS_NS_sys_socket.h>

#include "http/socket_platform.h"

namespace tavonet::http {

int MillisecondsLeft(Deadline deadline) {
  const auto now = Now();
  if (now >= deadline) return -1;
  return static_cast<int>(
             std::chrono::duration_cast<std::chrono::milliseconds>(deadline - now).count()) +
         1;
}

Deadline DeadlineIn(int seconds) { return Now() + std::chrono::seconds(seconds); }

Deadline DeadlineIn(std::chrono::milliseconds timeout) { return Now() + timeout; }

bool DeadlinePassed(Deadline deadline) { return Now() >= deadline; }

bool OpenNonBlocking(ACE_SOCK_Stream& stream, int addressFamily) {
  // In the socket call itself where the platform allows it: the toolkit's connector would
  // switch the socket to blocking and back around the connect.
#ifdef SOCK_NONBLOCK
  const bool opened = stream.open(SOCK_STREAM | SOCK_NONBLOCK, addressFamily, 0, 0) == 0;
#else
  const bool opened =
      stream.open(SOCK_STREAM, addressFamily, 0, 0) == 0 && stream.enable(ACE_NONBLOCK) == 0;
#endif
  if (!opened) stream.close();
  return opened;
}

bool SendParts(ACE_HANDLE handle, const IoPart* parts, int count,
               std::chrono::milliseconds timeout) {
  if (count < 0 || count > kMaxSendParts) return false;
  Deadline deadline = DeadlineIn(timeout);
  IoPart left[kMaxSendParts];
  int n = 0;
  for (int i = 0; i < count; ++i) {
    if (parts[i].length != 0) left[n++] = parts[i];
  }
  int first = 0;
  while (first < n) {
    CallRefusal why = CallRefusal::kFailed;
    const ssize_t sent = SendOnce(handle, left + first, n - first, &why);
    if (sent < 0) {
      if (why == CallRefusal::kInterrupted) continue;
      if (why != CallRefusal::kWouldBlock || !WaitReady(handle, true, deadline)) return false;
      continue;
    }
    // Bytes moved: the next wait has the whole time-out again.
    if (sent > 0) deadline = DeadlineIn(timeout);
    size_t moved = static_cast<size_t>(sent);
    while (first < n && moved >= left[first].length) {
      moved -= left[first].length;
      ++first;
    }
    if (first < n) {
      left[first].data = static_cast<const char*>(left[first].data) + moved;
      left[first].length -= moved;
    }
  }
  return true;
}

ssize_t PeekSome(ACE_HANDLE handle, void* buffer, size_t length) {
  for (;;) {
    CallRefusal why = CallRefusal::kFailed;
    const ssize_t n = ReceiveOnce(handle, buffer, length, true, &why);
    if (n >= 0 || why != CallRefusal::kInterrupted) return n;
  }
}

ssize_t ReceiveSome(ACE_HANDLE handle, void* buffer, size_t length, Deadline deadline) {
  for (;;) {
    CallRefusal why = CallRefusal::kFailed;
    const ssize_t n = ReceiveOnce(handle, buffer, length, false, &why);
    if (n >= 0) return n;
    if (why == CallRefusal::kInterrupted) continue;
    if (why != CallRefusal::kWouldBlock || !WaitReady(handle, false, deadline)) return -1;
  }
}

ssize_t ReceiveAwaited(ACE_HANDLE handle, void* buffer, size_t length, Deadline deadline) {
  if (!WaitReady(handle, false, deadline)) return -1;
  return ReceiveSome(handle, buffer, length, deadline);
}

size_t ReceiveExactly(ACE_HANDLE handle, void* buffer, size_t length,
                      std::chrono::milliseconds timeout) {
  size_t got = 0;
  while (got < length) {
    const ssize_t n = ReceiveSome(handle, static_cast<char*>(buffer) + got, length - got,
                                  DeadlineIn(timeout));
    if (n <= 0) break;
    got += static_cast<size_t>(n);
  }
  return got;
}

}  // namespace tavonet::http
