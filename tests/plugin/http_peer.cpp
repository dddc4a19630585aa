// SPDX-License-Identifier: MIT
// ScriptedHttpPeer over plain POSIX sockets.
#include "http_peer.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>

namespace tavonet::testing {
namespace {

// Serves scripted replies from one background thread. The constructor binds and listens before it
// starts the thread, so the port is known and connectable once it returns. Loop accepts one
// connection at a time and passes it to Serve, which reads the request head, records its first
// line and sends the matching reply. Tests read the recorded lines from their own thread, so lock_
// guards them, while the stop flag and the connection count are atomic.
constexpr size_t kMaxRequestHead = 64 * 1024;
constexpr int kReadTimeoutMs = 2000;

}  // namespace

ScriptedHttpPeer::ScriptedHttpPeer(std::vector<Route> routes, int connectionLimit)
    : routes_(std::move(routes)), connectionLimit_(connectionLimit) {
  listenFd_ = ::socket(AF_INET, SOCK_STREAM, 0);
  if (listenFd_ < 0) return;
  const int one = 1;
  ::setsockopt(listenFd_, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
  // The port stays 0, so the system picks a free one, which getsockname reads back below.
  sockaddr_in local{};
  local.sin_family = AF_INET;
  local.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  if (::bind(listenFd_, reinterpret_cast<sockaddr*>(&local), sizeof local) != 0 ||
      ::listen(listenFd_, 16) != 0) {
    return;
  }
  socklen_t length = sizeof local;
  ::getsockname(listenFd_, reinterpret_cast<sockaddr*>(&local), &length);
  port_ = ntohs(local.sin_port);
  ok_ = true;
  thread_ = std::thread([this] { Loop(); });
}

ScriptedHttpPeer::~ScriptedHttpPeer() {
  stop_ = true;
  // No thread exists if the constructor gave up early. The join comes before the close because
  // Loop uses the listening socket and may close it itself.
  if (thread_.joinable()) thread_.join();
  if (listenFd_ >= 0) ::close(listenFd_);
}

std::vector<std::string> ScriptedHttpPeer::requestLines() const {
  std::lock_guard<std::mutex> guard(lock_);
  return requestLines_;
}

std::string ScriptedHttpPeer::Reply(const std::string& status, const std::string& headers,
                                    const std::string& body) {
  return "HTTP/1.1 " + status + "\r\n" + headers + "Content-Length: " + std::to_string(body.size()) +
         "\r\nConnection: close\r\n\r\n" + body;
}

void ScriptedHttpPeer::Loop() {
  while (!stop_ && listenFd_ >= 0) {
    pollfd waiting{listenFd_, POLLIN, 0};
    // The short wait lets the loop notice stop_ within about 20 ms when no client connects.
    if (::poll(&waiting, 1, 20) <= 0) continue;
    const int fd = ::accept(listenFd_, nullptr, nullptr);
    if (fd < 0) continue;
    const int count = ++connections_;
    if (connectionLimit_ > 0 && count >= connectionLimit_) {
      ::close(listenFd_);  // later connects are refused
      // Ends the loop after this connection, which is still served, and keeps the destructor from
      // closing the socket twice.
      listenFd_ = -1;
    }
    Serve(fd);
    ::close(fd);
  }
}

void ScriptedHttpPeer::Serve(int fd) {
  std::string head;
  // One deadline covers the whole head, so a client sending it in small pieces cannot extend the
  // wait.
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(kReadTimeoutMs);
  while (head.find("\r\n\r\n") == std::string::npos && head.size() < kMaxRequestHead) {
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
        deadline - std::chrono::steady_clock::now());
    if (left.count() <= 0 || stop_) return;
    pollfd waiting{fd, POLLIN, 0};
    if (::poll(&waiting, 1, static_cast<int>(left.count())) <= 0) return;
    char buffer[4096];
    const ssize_t n = ::recv(fd, buffer, sizeof buffer, 0);
    if (n <= 0) return;
    head.append(buffer, static_cast<size_t>(n));
  }
  const std::string line = head.substr(0, head.find("\r\n"));
  {
    std::lock_guard<std::mutex> guard(lock_);
    requestLines_.push_back(line);
  }
  const size_t space = line.find(' ');
  const std::string target =
      space == std::string::npos ? "" : line.substr(space + 1, line.rfind(' ') - space - 1);
  std::string reply = Reply("404 Not Found", "", "");
  // The first match wins, so a more specific route must come before a broader one.
  for (const Route& route : routes_) {
    if (target.find(route.targetPart) != std::string::npos) {
      reply = route.reply;
      break;
    }
  }
  size_t sent = 0;
  while (sent < reply.size()) {
    // A send may take only part of the reply, hence the loop; MSG_NOSIGNAL turns a client that has
    // gone away into an error instead of a signal that would end the test process.
    const ssize_t n = ::send(fd, reply.data() + sent, reply.size() - sent, MSG_NOSIGNAL);
    if (n <= 0) return;
    sent += static_cast<size_t>(n);
  }
  ::shutdown(fd, SHUT_WR);
}

}  // namespace tavonet::testing
