// SPDX-License-Identifier: MIT
// The socket layer's system calls and clock, straight through: the library's and the plug-in's
// build (a test's build links socket_fault_seam.cpp instead).
#include "http/socket_calls.h"

namespace tavonet::http {

Deadline Now() { return std::chrono::steady_clock::now(); }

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

}  // namespace tavonet::http
