// SPDX-License-Identifier: MIT
// The fault seam of the socket layer, for tests only: socket_fault_seam.cpp, linked into a test
// in place of socket_calls.cpp (the library and the plug-in are built without it), asks a hook
// before each of the socket layer's system calls on POSIX whether that call is to fail, and how.
#ifndef TAVONET_HTTP_SOCKET_FAULT_SEAM_H
#define TAVONET_HTTP_SOCKET_FAULT_SEAM_H

namespace tavonet::http {

// The system calls the seam reaches.
enum class SocketCall {
  kConnect,  // connect
  kWait,     // poll: the wait for readiness (the connect wait included)
  kSend,     // sendmsg
  kReceive,  // recv
  kPeek,     // recv with MSG_PEEK, never followed by a wait
};

// How the call fails.
enum class SocketFault {
  kNone,
  kInterrupted,  // -1 with EINTR; a connect is started first, as an interrupted one is
  kWouldBlock,   // -1 with EAGAIN (a connect: started, then EINPROGRESS)
  kShortCount,   // a send or receive moves one byte only; other calls run as they are
  kReset,        // the connection is shut down under the call, which fails with ECONNRESET
                 // (connect: ECONNREFUSED; a wait finds the socket ready)
  kTimeOut,      // the peer stays silent up to the deadline: a wait returns 0 with the clock
                 // moved to its deadline, a connect, send or receive would block and the wait
                 // after it does so (a peek finds nothing)
};

// Asked before every call of the list above, on the thread that makes it.
using SocketFaultHook = SocketFault (*)(SocketCall call);

// Sets the hook (null: no faults). Not synchronised: set it before the calls it is to see.
void SetSocketFaultHook(SocketFaultHook hook);

}  // namespace tavonet::http

#endif  // TAVONET_HTTP_SOCKET_FAULT_SEAM_H
