// POSIX form of the timed socket calls: sendmsg with MSG_NOSIGNAL, poll for readiness.
#include "http/socket_io.h"

#include <cerrno>
#include <poll.h>
#include <sys/socket.h>
#include <sys/uio.h>

namespace tavonet::http {
namespace {

constexpr int kMaxParts = 8;

// Waits until the socket is ready for `events`; false on time-out or error.
bool WaitReady(ACE_HANDLE handle, short events, Deadline deadline) {
  for (;;) {
    const auto now = std::chrono::steady_clock::now();
    if (now >= deadline) return false;
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - now);
    pollfd pfd{handle, events, 0};
    const int timeoutMs = static_cast<int>(left.count()) + 1;
    const int n = ::poll(&pfd, 1, timeoutMs);
    if (n > 0) return true;  // ready, or an error that the next call reports
    if (n < 0 && errno != EINTR) return false;
  }
}

}  // namespace

Deadline DeadlineIn(int seconds) {
  return std::chrono::steady_clock::now() + std::chrono::seconds(seconds);
}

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
  int first = 0;
  while (first < n) {
    msghdr msg{};
    msg.msg_iov = vec + first;
    msg.msg_iovlen = static_cast<decltype(msg.msg_iovlen)>(n - first);
    const ssize_t sent = ::sendmsg(handle, &msg, MSG_NOSIGNAL | MSG_DONTWAIT);
    if (sent < 0) {
      if (errno == EINTR) continue;
      if (errno != EAGAIN && errno != EWOULDBLOCK) return false;
      if (!WaitReady(handle, POLLOUT, deadline)) return false;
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

ssize_t ReceiveSome(ACE_HANDLE handle, void* buffer, size_t length, Deadline deadline) {
  for (;;) {
    const ssize_t n = ::recv(handle, buffer, length, MSG_DONTWAIT);
    if (n >= 0) return n;
    if (errno == EINTR) continue;
    if (errno != EAGAIN && errno != EWOULDBLOCK) return -1;
    if (!WaitReady(handle, POLLIN, deadline)) return -1;
  }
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
