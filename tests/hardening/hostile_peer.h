// SPDX-License-Identifier: MIT
// HostilePeer: a scripted TCP peer on 127.0.0.1 that misbehaves on purpose (silence, dribbling,
// resets, zero window, lies about lengths), and PeerSocket, the calls its scripts are made of.
// Everything it does is bounded in time; it uses none of the library's code.
#ifndef TAVONET_TESTS_HARDENING_HOSTILE_PEER_H
#define TAVONET_TESTS_HARDENING_HOSTILE_PEER_H

#include <netinet/in.h>

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace tavonet::hardening {

// One accepted connection as a script sees it. Every wait ends at its own limit or when the
// peer is stopped, whichever comes first.
class HostilePeer;

class PeerSocket {
 public:
  PeerSocket(int fd, const std::atomic<bool>& stop, HostilePeer* owner)
      : fd_(fd), stop_(stop), owner_(owner) {}

  // Reads until the blank line that ends a request head; the head with its blank line, or
  // what arrived before the limit or a close. The owner records it.
  std::string ReadHead(double seconds = 3.0);
  // Reads a chunked body (RFC 7230 4.1) into *body (at most cap bytes are kept, the rest are
  // counted in *total); true when the last chunk and its blank line arrived.
  bool ReadChunkedBody(std::string* body, uint64_t* total, double seconds = 5.0,
                       size_t cap = 1 << 20);
  // Reads and drops up to n bytes; the count read.
  size_t Drain(size_t n, double seconds);
  // Sends all bytes (MSG_NOSIGNAL); false when the client went away.
  bool Send(const std::string& bytes);
  // Sends one byte per interval until all are sent, the client goes away or maxSeconds pass.
  void Dribble(const std::string& bytes, double interval, double maxSeconds);
  // Waits without reading or writing.
  void Idle(double seconds);
  // Closes with SO_LINGER 0, so the client sees a reset.
  void Reset();
  // Half-closes the sending side (FIN) and keeps reading what the client sends.
  void ShutdownWrite();
  bool Stopped() const { return stop_.load(); }
  int fd() const { return fd_; }

 private:
  // Waits until the socket is readable; false at the deadline, a close or on stop.
  bool WaitReadable(double deadline);

  int fd_;
  const std::atomic<bool>& stop_;
  HostilePeer* owner_;
  std::string pending_;  // bytes read past the last head or chunk
};

// Listens on 127.0.0.1 (ephemeral port) and runs the script on each connection, each on a
// thread of its own, for at most maxConnections connections. The destructor stops every wait
// and joins the threads.
class HostilePeer {
 public:
  // The script gets the socket and the connection's number (0 for the first).
  using Script = std::function<void(PeerSocket&, int connection)>;

  // receiveBuffer > 0 sets SO_RCVBUF before listening (a small window for stalled uploads).
  explicit HostilePeer(Script script, int receiveBuffer = 0, int maxConnections = 16);
  ~HostilePeer();
  HostilePeer(const HostilePeer&) = delete;
  HostilePeer& operator=(const HostilePeer&) = delete;

  int Port() const { return port_; }
  // The request heads the scripts read, in order.
  std::vector<std::string> Heads() const;
  void RecordHead(const std::string& head);
  int Connections() const { return connections_.load(); }

 private:
  void Run();

  Script script_;
  int maxConnections_;
  int listenFd_ = -1;
  int port_ = 0;
  std::atomic<bool> stop_{false};
  std::atomic<int> connections_{0};
  mutable std::mutex lock_;
  std::vector<std::string> heads_;
  std::thread thread_;
};

// A UDP responder on 127.0.0.1 (ephemeral port), or on every address at `port` when it is not 0
// (where broadcasts arrive), that runs its script for each request datagram it receives, for at
// most maxRequests requests; the destructor stops and joins it.
class UdpResponder {
 public:
  // The script gets the responder's socket and the requester's address.
  using Script = std::function<void(int socket, const sockaddr_in& client)>;
  explicit UdpResponder(Script script, int maxRequests = 8, uint16_t port = 0);
  ~UdpResponder();
  UdpResponder(const UdpResponder&) = delete;
  UdpResponder& operator=(const UdpResponder&) = delete;
  int Port() const { return port_; }
  int Requests() const { return requests_.load(); }

 private:
  Script script_;
  int maxRequests_;
  int socket_ = -1;
  int port_ = 0;
  std::atomic<bool> stop_{false};
  std::atomic<int> requests_{0};
  std::thread thread_;
};

// A port on 127.0.0.1 that nothing listens on (bound, then closed).
int ClosedPort();

// Seconds on a monotonic clock.
double Now();

}  // namespace tavonet::hardening

#endif  // TAVONET_TESTS_HARDENING_HOSTILE_PEER_H
