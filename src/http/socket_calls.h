// SPDX-License-Identifier: MIT
// The POSIX system calls of the socket layer (socket_io_posix.cpp). The library makes them
// straight through (socket_calls.cpp); the socket fault test links the fault seam's versions
// (socket_fault_seam.cpp) in their place, with the clock beside them.
#ifndef TAVONET_HTTP_SOCKET_CALLS_H
#define TAVONET_HTTP_SOCKET_CALLS_H

#include <poll.h>
#include <sys/socket.h>

#include "http/socket_platform.h"

namespace tavonet::http {

// ::connect, ::poll on the one descriptor of pfd (deadline is the wait's, for the seam's
// time-outs), ::sendmsg and ::recv, with their results and errno.
int SysConnect(ACE_HANDLE handle, const sockaddr* address, socklen_t size);
int SysPoll(pollfd* pfd, int milliseconds, Deadline deadline);
ssize_t SysSendmsg(ACE_HANDLE handle, msghdr* message, int flags);
ssize_t SysRecv(ACE_HANDLE handle, void* buffer, size_t length, int flags);

}  // namespace tavonet::http

#endif  // TAVONET_HTTP_SOCKET_CALLS_H
