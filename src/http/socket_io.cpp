// The timed socket calls: sendmsg with MSG_NOSIGNAL and poll on POSIX, WSASend and select on
// Windows; the socket is non-blocking, so no call waits past its deadline, and a wait that a
// signal interrupts resumes with the time left to the same deadline. And the cork.
#include "http/socket_io.h"

#include <cerrno>

#include <ace/OS_NS_sys_socket.h>

#ifdef _WIN32
#include <winsock2.h>
#else
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <sys/uio.h>
#endif

#if defined(TAVONET_SOCKET_FAULTS) && !defined(_WIN32)
#include "http/socket_fault_seam.h"
#endif

namespace tavonet::http {
namespace {

constexpr int kMaxParts = 8;

// ---- the system calls: straight through, or through the fault seam of a test build ----

#if defined(TAVONET_SOCKET_FAULTS) && !defined(_WIN32)

SocketFaultHook gFaultHook = nullptr;
// How far the seam has moved the clock ahead (time-outs without the wait).
thread_local std::chrono::steady_clock::duration tClockAhead{};
// A call that "would block until the deadline": the next wait times out.
thread_local bool tTimeOutPending = false;

SocketFault FaultFor(SocketCall call) {
  return gFaultHook != nullptr ? gFaultHook(call) : SocketFault::kNone;
}

std::chrono::steady_clock::time_point Now() {
  return std::chrono::steady_clock::now() + tClockAhead;
}

// The call fails with error; a reset shuts the connection down first, so that later calls see
// it gone as they would after a real one.
template <class Result>
Result FailWith(ACE_HANDLE handle, SocketFault fault, int error) {
  if (fault == SocketFault::kReset) ::shutdown(handle, SHUT_RDWR);
  errno = error;
  return static_cast<Result>(-1);
}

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

#else

std::chrono::steady_clock::time_point Now() { return std::chrono::steady_clock::now(); }

#ifndef _WIN32
int SysConnect(ACE_HANDLE handle, const sockaddr* address, socklen_t size) {
  return ::connect(handle, address, size);
}
int SysPoll(pollfd* pfd, int milliseconds, Deadline) { return ::poll(pfd, 1, milliseconds); }
ssize_t SysSendmsg(ACE_HANDLE handle, msghdr* message, int flags) {
  return ::sendmsg(handle, message, flags);
}
ssize_t SysRecv(ACE_HANDLE handle, void* buffer, size_t length, int flags) {
  return ::recv(handle, buffer, length, flags);
}
#endif

#endif

// Milliseconds to the deadline, rounded up; -1 once it has passed.
int MillisecondsLeft(Deadline deadline) {
  const auto now = Now();
  if (now >= deadline) return -1;
  return static_cast<int>(
             std::chrono::duration_cast<std::chrono::milliseconds>(deadline - now).count()) +
         1;
}

#ifdef _WIN32

bool Interrupted() { return ::WSAGetLastError() == WSAEINTR; }
bool WouldBlock() { return ::WSAGetLastError() == WSAEWOULDBLOCK; }

// Waits until the socket is ready for writing (or reading), resuming after an interruption
// with the time left; false on time-out or error. *failed (may be null) tells a socket that
// reported an error condition (a connect that failed).
bool WaitReady(ACE_HANDLE handle, bool forWrite, Deadline deadline, bool* failed = nullptr) {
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
    if (n < 0 && !Interrupted()) return false;
  }
}

#else

// Waits until the socket is ready for writing (or reading), resuming after a signal with the
// time left to the same deadline; false on time-out or error. *revents (may be null) gets what
// the wait reported.
bool WaitReady(ACE_HANDLE handle, bool forWrite, Deadline deadline, short* revents = nullptr) {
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

#endif

}  // namespace

#if defined(TAVONET_SOCKET_FAULTS) && !defined(_WIN32)
void SetSocketFaultHook(SocketFaultHook hook) { gFaultHook = hook; }
#endif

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

#ifdef _WIN32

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
      WouldBlock() && WaitReady(handle, true, deadline, &failed) && !failed &&
      ::getsockopt(socket, SOL_SOCKET, SO_ERROR, reinterpret_cast<char*>(&error), &size) == 0 &&
      error == 0;
  if (!connected) stream.close();
  return connected;
}

#else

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
      (errno == EINPROGRESS || errno == EINTR) && WaitReady(handle, true, deadline, &revents) &&
      (revents == POLLOUT ||
       (::getsockopt(handle, SOL_SOCKET, SO_ERROR, &error, &size) == 0 && error == 0));
  if (!connected) stream.close();
  return connected;
}

#endif

#ifdef _WIN32

bool SendParts(ACE_HANDLE handle, const IoPart* parts, int count,
               std::chrono::milliseconds timeout) {
  if (count < 0 || count > kMaxParts) return false;
  Deadline deadline = DeadlineIn(timeout);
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
      if (Interrupted()) continue;
      if (!WouldBlock() || !WaitReady(handle, true, deadline)) return false;
      continue;
    }
    // Bytes moved: the next wait has the whole time-out again.
    if (sent > 0) deadline = DeadlineIn(timeout);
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
    if (Interrupted()) continue;
    if (!WouldBlock() || !WaitReady(handle, false, deadline)) return -1;
  }
}

#else

bool SendParts(ACE_HANDLE handle, const IoPart* parts, int count,
               std::chrono::milliseconds timeout) {
  if (count < 0 || count > kMaxParts) return false;
  Deadline deadline = DeadlineIn(timeout);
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
    const ssize_t sent = SysSendmsg(handle, &msg, flags);
    if (sent < 0) {
      if (errno == EINTR) continue;
      if (errno != EAGAIN && errno != EWOULDBLOCK) return false;
      if (!WaitReady(handle, true, deadline)) return false;
      continue;
    }
    // Bytes moved: the next wait has the whole time-out again.
    if (sent > 0) deadline = DeadlineIn(timeout);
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
    const ssize_t n = SysRecv(handle, buffer, length, MSG_PEEK | MSG_DONTWAIT);
    if (n >= 0 || errno != EINTR) return n >= 0 ? n : -1;
  }
}

ssize_t ReceiveSome(ACE_HANDLE handle, void* buffer, size_t length, Deadline deadline) {
  for (;;) {
    const ssize_t n = SysRecv(handle, buffer, length, MSG_DONTWAIT);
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

size_t UnsentBytes(ACE_HANDLE handle) {
#if defined(TIOCOUTQ) && !defined(_WIN32)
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
