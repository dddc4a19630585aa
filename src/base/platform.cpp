// SPDX-License-Identifier: MIT
// Socket layer start and stop: Winsock 2.2 on Windows, ACE's no-op elsewhere.
#include "base/platform.h"

#if defined(_WIN32)
#include <winsock2.h>
#else
#include <ace/OS_NS_sys_socket.h>
#endif

namespace tavonet::base {

#if defined(_WIN32)

// Called directly rather than through ACE_OS::socket_init/socket_fini: ACE starts Winsock once
// per process and its first socket_fini stops it for everyone, which would cut off every other
// root object still alive. Winsock counts WSAStartup calls, so balanced pairs are safe.
bool StartSockets() {
  WSADATA data;
  return ::WSAStartup(MAKEWORD(2, 2), &data) == 0;
}

void StopSockets() { ::WSACleanup(); }

#else

bool StartSockets() { return ACE_OS::socket_init(2, 2) == 0; }

void StopSockets() { ACE_OS::socket_fini(); }

#endif

}  // namespace tavonet::base
