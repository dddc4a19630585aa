// SPDX-License-Identifier: MIT
// The socket layer on Windows: WSASend, recv and select on a non-blocking socket, and the clock
// of the deadlines. Windows tells no bytes still unsent and has no cork.
#include <winsock2.h>

#include "http/socket_io.h"
#include "http/socket_platform.h"

namespace tavonet::http {
namespace {

CallRefusal LastRefusal() {
  const int error = ::WSAGetLastError();
  if (error == WSAEINTR) return CallRefusal::kInterrupted;
  if (error == WSAEWOULDBLOCK) return CallRefusal::kWouldBlock;
  return CallRefusal::kFailed;
}

// WaitReady; *failed (may be null) tells a socket that reported an error condition (a connect
// that failed).
bool WaitSelected(ACE_HANDLE handle, bool forWrite, Deadline deadline, bool* failed) {
  for (;;) {
    const int ms = MillisecondsLeft(deadline);
    if (ms < 0) return false;
    fd_set set;
    FD_ZERO(&set);
    FD_SET(reinterpret_cast<SOCKET>(handle), &set);
    fd_set errors = set;
    timeval tv{ms / 1000, (ms % 1000) * 1000};
    const int n = ::select(0, forWrite ? nullptr : &set, forWrite ? &set : nullptr, &errors, &tv);
    if (n > 0) {
      // Ready, or an error that the next call reports.
      if (failed != nullptr) *failed = FD_ISSET(reinterpret_cast<SOCKET>(handle), &errors) != 0;
      return true;
    }
    if (n < 0 && ::WSAGetLastError() != WSAEINTR) return false;
  }
}

// Winsock's calls take an int count.
int ClampedLength(size_t length) {
  return length > 0x7FFFFFFF ? 0x7FFFFFFF : static_cast<int>(length);
}

}  // namespace

Deadline Now() { return std::chrono::steady_clock::now(); }

bool WaitReady(ACE_HANDLE handle, bool forWrite, Deadline deadline) {
  return WaitSelected(handle, forWrite, deadline, nullptr);
}

bool ConnectBefore(ACE_SOCK_Stream& stream, const ACE_INET_Addr& address, Deadline deadline) {
  const ACE_HANDLE handle = stream.get_handle();
  const auto socket = reinterpret_cast<SOCKET>(handle);
  if (::connect(socket, static_cast<const sockaddr*>(address.get_addr()), address.get_size()) ==
      0) {
    return true;
  }
  bool failed = false;
  int error = 0;
  int size = sizeof error;
  // A connect under way reports WSAEWOULDBLOCK; it has ended when the socket is writable (made)
  // or in the error set (refused), and SO_ERROR tells which.
  const bool connected =
      LastRefusal() == CallRefusal::kWouldBlock && WaitSelected(handle, true, deadline, &failed) &&
      !failed &&
      ::getsockopt(socket, SOL_SOCKET, SO_ERROR, reinterpret_cast<char*>(&error), &size) == 0 &&
      error == 0;
  if (!connected) stream.close();
  return connected;
}

ssize_t SendOnce(ACE_HANDLE handle, const IoPart* parts, int count, CallRefusal* why) {
  WSABUF vec[kMaxSendParts];
  for (int i = 0; i < count; ++i) {
    vec[i].buf = static_cast<char*>(const_cast<void*>(parts[i].data));
    vec[i].len = static_cast<ULONG>(parts[i].length);
  }
  DWORD sent = 0;
  if (::WSASend(reinterpret_cast<SOCKET>(handle), vec, static_cast<DWORD>(count), &sent, 0,
                nullptr, nullptr) == SOCKET_ERROR) {
    *why = LastRefusal();
    return -1;
  }
  return static_cast<ssize_t>(sent);
}

ssize_t ReceiveOnce(ACE_HANDLE handle, void* buffer, size_t length, bool peek, CallRefusal* why) {
  // The socket is non-blocking: an empty receive queue gives WSAEWOULDBLOCK at once.
  const int n = ::recv(reinterpret_cast<SOCKET>(handle), static_cast<char*>(buffer),
                       ClampedLength(length), peek ? MSG_PEEK : 0);
  if (n >= 0) return n;
  *why = LastRefusal();
  return -1;
}

size_t UnsentBytes(ACE_HANDLE) { return 0; }

void HoldPartialSegments(ACE_HANDLE, bool) {}

}  // namespace tavonet::http
