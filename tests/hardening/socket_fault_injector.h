// SPDX-License-Identifier: MIT
// SocketFaultInjector: the test side of the socket layer's fault seam. It counts the socket
// calls of the thread that armed it and makes the Nth of them fail in the chosen way; the
// peers' threads and every other thread are never counted.
#ifndef TAVONET_TESTS_HARDENING_SOCKET_FAULT_INJECTOR_H
#define TAVONET_TESTS_HARDENING_SOCKET_FAULT_INJECTOR_H

#include "http/socket_fault_seam.h"

namespace tavonet::hardening {

// Installs the hook, counts the calling thread's socket calls from now on; the failAt-th fails
// with fault. failAt 0 fails none.
void ArmSocketFault(long failAt, http::SocketFault fault);
// Stops counting; the number of socket calls since ArmSocketFault.
long DisarmSocketFault();
// True once the armed fault has been handed out.
bool SocketFaultInjected();
// The call that got it (meaningful once SocketFaultInjected).
http::SocketCall InjectedCall();

}  // namespace tavonet::hardening

#endif  // TAVONET_TESTS_HARDENING_SOCKET_FAULT_INJECTOR_H
