// SPDX-License-Identifier: MIT
// LoopbackServer: a scripted TCP peer on 127.0.0.1 for client tests. It records the exact
// request bytes of each connection and answers with bytes the test chose (split, dribbled,
// delayed, then closed, reset or held silent). Plain sockets, one thread, bounded in time;
// it uses none of the library's code.
#ifndef TAVONET_TESTS_SUPPORT_LOOPBACK_SERVER_H
#define TAVONET_TESTS_SUPPORT_LOOPBACK_SERVER_H

#include <atomic>
#include <cstddef>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace tavonet::testing {

// One write of a reply.
struct ReplyPiece {
  std::string bytes;
  int delayMs = 0;    // pause before the piece
  int dribbleMs = 0;  // > 0: one byte per interval instead of one write
};

// What the server does on one accepted connection.
struct Exchange {
  enum class End { kClose, kReset, kHold };
  // The request is read until its recorded bytes contain this text (or a close, or 3 s).
  std::string waitFor = "\r\n\r\n";
  // > 0: reset the connection as soon as this many request bytes arrived, sending nothing.
  size_t resetAfterBytes = 0;
  std::vector<ReplyPiece> reply;
  End end = End::kClose;
  int holdMs = 0;  // kHold: stay silent this long before closing
};

// Convenience: an exchange answering with one write.
Exchange ReplyWith(std::string bytes);

class LoopbackServer {
 public:
  // Serves the exchanges on consecutive connections; a connection beyond them is closed at once.
  explicit LoopbackServer(std::vector<Exchange> exchanges);
  ~LoopbackServer();
  LoopbackServer(const LoopbackServer&) = delete;
  LoopbackServer& operator=(const LoopbackServer&) = delete;

  int Port() const { return port_; }
  // Waits (at most 10 s) until every scripted exchange ended or no client came for 3 s.
  void Wait();
  // The bytes received on connection i (empty when it never came).
  std::string Request(size_t i = 0) const;
  int Connections() const { return connections_.load(); }

 private:
  void Run();
  void Serve(int fd, const Exchange& exchange, std::string& record);

  std::vector<Exchange> exchanges_;
  int listenFd_ = -1;
  int port_ = 0;
  std::atomic<bool> stop_{false};
  std::atomic<bool> done_{false};
  std::atomic<int> connections_{0};
  mutable std::mutex lock_;
  std::vector<std::string> requests_;
  std::thread thread_;
};

// A port on 127.0.0.1 where nothing listens.
int UnusedPort();

}  // namespace tavonet::testing

#endif  // TAVONET_TESTS_SUPPORT_LOOPBACK_SERVER_H
