// SPDX-License-Identifier: MIT
// The socket layer on POSIX: sendmsg with MSG_NOSIGNAL, recv and poll on a non-blocking socket,
// each through socket_calls.h (straight through, or the fault seam in a test's build); the
// bytes still unsent (TIOCOUTQ) and the cork (TCP_CORK).
#include <cerrno>

#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/ioctl.h>
#include <sys/uio.h>

#include "http/socket_calls.h"
#include "http/socket_io.h"
#include "http/socket_platform.h"

namespace tavonet::http {
namespace {

CallRefusal RefusalOf(int error) {
  if (error == EINTR) return CallRefusal::kInterrupted;
  if (error == EAGAIN || error == EWOULDBLOCK) return CallRefusal::kWouldBlock;
  return CallRefusal::kFailed;
}

// WaitReady, with what the wait reported in *revents (may be null).
bool WaitPolled(ACE_HANDLE handle, bool forWrite, Deadline deadline, short* revents) {
  for (;;) {
    const int ms = MillisecondsLeft(deadline);
    if (ms < 0) return false;
    pollfd pfd{handle, static_cast<short>(forWrite ? POLLOUT : POLLIN), 0};
    const int n = SysPoll(&pfd, ms, deadline);
    if (n > 0) {  // ready, or an error that the next call reports
      if (revents != nullptr) *revents = pfd.revents;
      return true;
    }
    // EAGAIN: the kernel was short of memory for the wait; it may be tried again.
    if (n < 0 && errno != EINTR && errno != EAGAIN) return false;
  }
}

}  // namespace

bool WaitReady(ACE_HANDLE handle, bool forWrite, Deadline deadline) {
  return WaitPolled(handle, forWrite, deadline, nullptr);
}

bool ConnectBefore(ACE_SOCK_Stream& stream, const ACE_INET_Addr& address, Deadline deadline) {
  const ACE_HANDLE handle = stream.get_handle();
  if (SysConnect(handle, static_cast<const sockaddr*>(address.get_addr()),
                 static_cast<socklen_t>(address.get_size())) == 0) {
    return true;
  }
  // An interrupted connect goes on in the background like one in progress; either has ended
  // when the socket is writable. Writable and nothing else means made; with an error or hang-up
  // reported beside it, SO_ERROR tells.
  int error = 0;
  socklen_t size = sizeof error;
  short revents = 0;
  const bool connected =
      (errno == EINPROGRESS || errno == EINTR) && WaitPolled(handle, true, deadline, &revents) &&
      (revents == POLLOUT ||
       (::getsockopt(handle, SOL_SOCKET, SO_ERROR, &error, &size) == 0 && error == 0));
  if (!connected) stream.close();
  return connected;
}

ssize_t SendOnce(ACE_HANDLE handle, const IoPart* parts, int count, CallRefusal* why) {
  iovec vec[kMaxSendParts];
  for (int i = 0; i < count; ++i) {
    vec[i].iov_base = const_cast<void*>(parts[i].data);
    vec[i].iov_len = parts[i].length;
  }
  msghdr msg{};
  msg.msg_iov = vec;
  msg.msg_iovlen = static_cast<decltype(msg.msg_iovlen)>(count);
  // MSG_NOSIGNAL: a peer that went away gives EPIPE, never SIGPIPE.
  const ssize_t sent = SysSendmsg(handle, &msg, MSG_NOSIGNAL | MSG_DONTWAIT);
  if (sent < 0) *why = RefusalOf(errno);
  return sent;
}

ssize_t ReceiveOnce(ACE_HANDLE handle, void* buffer, size_t length, bool peek, CallRefusal* why) {
  const ssize_t n = SysRecv(handle, buffer, length, peek ? MSG_PEEK | MSG_DONTWAIT : MSG_DONTWAIT);
  if (n < 0) *why = RefusalOf(errno);
  return n;
}

size_t UnsentBytes(ACE_HANDLE handle) {
#ifdef TIOCOUTQ
  int queued = 0;
  if (::ioctl(handle, TIOCOUTQ, &queued) == 0 && queued > 0) return static_cast<size_t>(queued);
#else
  (void)handle;
#endif
  return 0;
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

}  // namespace tavonet::http
