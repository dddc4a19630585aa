// SPDX-License-Identifier: MIT
// Timed socket sends and receives: the one place that knows the platform's socket calls
// (vectored send without SIGPIPE, waiting for readiness).
#ifndef TAVONET_HTTP_SOCKET_IO_H
#define TAVONET_HTTP_SOCKET_IO_H

#include <chrono>
#include <cstddef>

#include <ace/config-lite.h>
#include <ace/INET_Addr.h>
#include <ace/os_include/sys/os_types.h>
#include <ace/SOCK_Stream.h>

namespace tavonet::http {

using Deadline = std::chrono::steady_clock::time_point;

// A deadline `seconds` from now, and one `timeout` from now.
Deadline DeadlineIn(int seconds);
Deadline DeadlineIn(std::chrono::milliseconds timeout);
// Whether the deadline has passed, on the clock the timed calls below wait by.
bool DeadlinePassed(Deadline deadline);

// One piece of a vectored send; the bytes stay the caller's.
struct IoPart {
  const void* data;
  size_t length;
};

// Opens stream as a TCP socket of the address family that is non-blocking from the start: every
// later call waits for readiness itself. False, with the stream closed, when it cannot be made.
bool OpenNonBlocking(ACE_SOCK_Stream& stream, int addressFamily);

// Connects a stream opened by OpenNonBlocking to address, waiting no longer than the deadline.
// False, with the stream closed, when the peer refuses or the deadline passes first.
bool ConnectBefore(ACE_SOCK_Stream& stream, const ACE_INET_Addr& address, Deadline deadline);

// Sends every byte of parts[0..count) in order, as one vectored send where the socket takes it
// whole; partial writes continue where they stopped. Never raises SIGPIPE. Each wait for the
// peer to take more bytes lasts at most timeout, counted afresh whenever bytes went
// out, so a peer that keeps reading at any rate gets them all. False when the peer closed or
// reset, another socket error occurs, or a wait runs out of time.
bool SendParts(ACE_HANDLE handle, const IoPart* parts, int count,
               std::chrono::milliseconds timeout);

// hold true: the socket sends only full segments (TCP_CORK where the platform has it, else
// nothing changes), so a stream written in many sends is cut the same way however it was
// split; false sends what is held at once. The socket stays the caller's.
void HoldPartialSegments(ACE_HANDLE handle, bool hold);

// The bytes sent on the socket that the peer has not yet taken (still queued or not yet
// acknowledged), where the platform tells (TIOCOUTQ); 0 where it does not or on an error.
size_t UnsentBytes(ACE_HANDLE handle);

// The bytes that have arrived, at most length, without taking them and without waiting: the
// count (> 0), 0 when the peer closed, -1 when nothing is there or on an error.
ssize_t PeekSome(ACE_HANDLE handle, void* buffer, size_t length);

// One receive of at most length bytes, waiting no longer than the deadline. Returns the count
// (> 0), 0 when the peer closed, -1 on an error or when the deadline passed.
ssize_t ReceiveSome(ACE_HANDLE handle, void* buffer, size_t length, Deadline deadline);

// As ReceiveSome, for bytes that are not expected to be there yet (the first of a reply): waits
// for them first, which spares the receive call that would only find the queue empty.
ssize_t ReceiveAwaited(ACE_HANDLE handle, void* buffer, size_t length, Deadline deadline);

// Receives exactly length bytes unless the peer closes, an error occurs or the peer stays silent
// for timeout (counted afresh after each receive that moved bytes); returns the count
// received.
size_t ReceiveExactly(ACE_HANDLE handle, void* buffer, size_t length,
                      std::chrono::milliseconds timeout);

}  // namespace tavonet::http

#endif  // TAVONET_HTTP_SOCKET_IO_H
