// The timed socket calls: sendmsg with MSG_NOSIGNAL and poll on POSIX, WSASend and select on
// Windows; the socket is non-blocking, so no call waits past its deadline. And the cork.
#include "http/socket_io.h"

#include <cerrno>

#include <ace/ACE.h>
#include <ace/OS_NS_sys_socket.h>
#include <ace/Time_Value.h>

#ifdef _WIN32
#include <winsock2.h>
#else
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/uio.h>
#endif

namespace tavonet::http {
namespace {

constexpr int kMaxParts = 8;

int MillisecondsLeft(Deadline deadline) {
  const auto now = std::chrono::steady_clock::now();
  if (now >= deadline) return -1;
  return static_cast<int>(
             std::chrono::duration_cast<std::chrono::milliseconds>(deadline - now).count()) +
         1;
}

#ifdef _WIN32

// Waits until the socket is ready for writing (or reading); false on time-out or error.
bool WaitReady(ACE_HANDLE handle, bool forWrite, Deadline deadline) {
  for (;;) {
    const int ms = MillisecondsLeft(deadline);
    if (ms < 0) return false;
    fd_set set;
    FD_ZERO(&set);
    FD_SET(reinterpret_cast<SOCKET>(handle), &set);
    fd_set errors = set;
    timeval tv{ms / 1000, (ms % 1000) * 1000};
    const int n = ::select(0, forWrite ? nullptr : &set, forWrite ? &set : nullptr, &errors, &tv);
    if (n > 0) return true;  // ready, or an error that the next call reports
    if (n < 0) return false;
  }
}

bool WouldBlock() { return ::WSAGetLastError() == WSAEWOULDBLOCK; }

#else

bool WaitReady(ACE_HANDLE handle, bool forWrite, Deadline deadline) {
  for (;;) {
    const int ms = MillisecondsLeft(deadline);
    if (ms < 0) return false;
    pollfd pfd{handle, static_cast<short>(forWrite ? POLLOUT : POLLIN), 0};
    const int n = ::poll(&pfd, 1, ms);
    if (n > 0) return true;  // ready, or an error that the next call reports
    if (n < 0 && errno != EINTR) return false;
  }
}

#endif

}  // namespace

Deadline DeadlineIn(int seconds) {
  return std::chrono::steady_clock::now() + std::chrono::seconds(seconds);
}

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

bool ConnectBefore(ACE_SOCK_Stream& stream, const ACE_INET_Addr& address, Deadline deadline) {
  const ACE_HANDLE handle = stream.get_handle();
  if (ACE_OS::connect(handle, static_cast<sockaddr*>(address.get_addr()), address.get_size()) ==
      0) {
    return true;
  }
  if (errno == EINPROGRESS || errno == EWOULDBLOCK) {
    const int ms = MillisecondsLeft(deadline);
    ACE_Time_Value left;
    left.msec(static_cast<long>(ms > 0 ? ms : 0));
    // Ready for writing and no error pending: connected.
    if (ACE::handle_timed_complete(handle, &left) != ACE_INVALID_HANDLE) return true;
  }
  stream.close();
  return false;
}

#ifdef _WIN32

bool SendParts(ACE_HANDLE handle, const IoPart* parts, int count, Deadline deadline) {
  if (count < 0 || count > kMaxParts) return false;
  WSABUF vec[kMaxParts];
  DWORD n = 0;
  for (int i = 0; i < count; ++i) {
    if (parts[i].length == 0) continue;
    vec[n].buf = static_cast<char*>(const_cast<void*>(parts[i].data));
    vec[n].len = static_cast<ULONG>(parts[i].length);
    ++n;
  }
  DWORD first = 0;
  while (first < n) {
    DWORD sent = 0;
    if (::WSASend(reinterpret_cast<SOCKET>(handle), vec + first, n - first, &sent, 0, nullptr,
                  nullptr) == SOCKET_ERROR) {
      if (!WouldBlock() || !WaitReady(handle, true, deadline)) return false;
      continue;
    }
    DWORD left = sent;
    while (first < n && left >= vec[first].len) {
      left -= vec[first].len;
      ++first;
    }
    if (first < n) {
      vec[first].buf += left;
      vec[first].len -= left;
    }
  }
  return true;
}

ssize_t PeekSome(ACE_HANDLE handle, void* buffer, size_t length) {
  const int want = length > 0x7FFFFFFF ? 0x7FFFFFFF : static_cast<int>(length);
  // The socket is non-blocking: an empty receive queue gives WSAEWOULDBLOCK at once.
  const int n = ::recv(reinterpret_cast<SOCKET>(handle), static_cast<char*>(buffer), want, MSG_PEEK);
  return n >= 0 ? n : -1;
}

ssize_t ReceiveSome(ACE_HANDLE handle, void* buffer, size_t length, Deadline deadline) {
  const int want = length > 0x7FFFFFFF ? 0x7FFFFFFF : static_cast<int>(length);
  for (;;) {
    const int n = ::recv(reinterpret_cast<SOCKET>(handle), static_cast<char*>(buffer), want, 0);
    if (n >= 0) return n;
    if (!WouldBlock() || !WaitReady(handle, false, deadline)) return -1;
  }
}

#else

bool SendParts(ACE_HANDLE handle, const IoPart* parts, int count, Deadline deadline) {
  if (count < 0 || count > kMaxParts) return false;
  iovec vec[kMaxParts];
  int n = 0;
  for (int i = 0; i < count; ++i) {
    if (parts[i].length == 0) continue;
    vec[n].iov_base = const_cast<void*>(parts[i].data);
    vec[n].iov_len = parts[i].length;
    ++n;
  }
  const int flags = MSG_NOSIGNAL | MSG_DONTWAIT;
  int first = 0;
  while (first < n) {
    msghdr msg{};
    msg.msg_iov = vec + first;
    msg.msg_iovlen = static_cast<decltype(msg.msg_iovlen)>(n - first);
    // MSG_NOSIGNAL: a peer that went away gives EPIPE, never SIGPIPE.
    const ssize_t sent = ::sendmsg(handle, &msg, flags);
    if (sent < 0) {
      if (errno == EINTR) continue;
      if (errno != EAGAIN && errno != EWOULDBLOCK) return false;
      if (!WaitReady(handle, true, deadline)) return false;
      continue;
    }
    size_t left = static_cast<size_t>(sent);
    while (first < n && left >= vec[first].iov_len) {
      left -= vec[first].iov_len;
      ++first;
    }
    if (first < n) {
      vec[first].iov_base = static_cast<char*>(vec[first].iov_base) + left;
      vec[first].iov_len -= left;
    }
  }
  return true;
}

ssize_t PeekSome(ACE_HANDLE handle, void* buffer, size_t length) {
  for (;;) {
    const ssize_t n = ::recv(handle, buffer, length, MSG_PEEK | MSG_DONTWAIT);
    if (n >= 0 || errno != EINTR) return n >= 0 ? n : -1;
  }
}

ssize_t ReceiveSome(ACE_HANDLE handle, void* buffer, size_t length, Deadline deadline) {
  for (;;) {
    const ssize_t n = ::recv(handle, buffer, length, MSG_DONTWAIT);
    if (n >= 0) return n;
    if (errno == EINTR) continue;
    if (errno != EAGAIN && errno != EWOULDBLOCK) return -1;
    if (!WaitReady(handle, false, deadline)) return -1;
  }
}

#endif

ssize_t ReceiveAwaited(ACE_HANDLE handle, void* buffer, size_t length, Deadline deadline) {
  if (!WaitReady(handle, false, deadline)) return -1;
  return ReceiveSome(handle, buffer, length, deadline);
}

void HoldPartialSegments(ACE_HANDLE handle, bool hold) {
#ifdef TCP_CORK
  // Unlike MSG_MORE on each send, the cork also holds across the waits for send-buffer space,
  // so the stream leaves in full segments whatever the piece size.
  int value = hold ? 1 : 0;
  ::setsockopt(handle, IPPROTO_TCP, TCP_CORK, &value, sizeof value);
#else
  (void)handle;
  (void)hold;
#endif
}

size_t ReceiveExactly(ACE_HANDLE handle, void* buffer, size_t length, Deadline deadline) {
  size_t got = 0;
  while (got < length) {
    const ssize_t n = ReceiveSome(handle, static_cast<char*>(buffer) + got, length - got, deadline);
    if (n <= 0) break;
    got += static_cast<size_t>(n);
  }
  return got;
}

}  // namespace tavonet::http
