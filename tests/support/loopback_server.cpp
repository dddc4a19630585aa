// SPDX-License-Identifier: MIT
// LoopbackServer over POSIX sockets: accept, record the request, send the scripted reply.
#include "loopback_server.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <cstring>

namespace tavonet::testing {
namespace {

using Clock = std::chrono::steady_clock;

int ListenOnLoopback(int& port) {
  const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
  if (fd < 0) return -1;
  int one = 1;
  ::setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  addr.sin_port = 0;
  if (::bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 || ::listen(fd, 8) != 0) {
    ::close(fd);
    return -1;
  }
  socklen_t length = sizeof addr;
  ::getsockname(fd, reinterpret_cast<sockaddr*>(&addr), &length);
  port = ntohs(addr.sin_port);
  return fd;
}

bool Readable(int fd, int timeoutMs) {
  pollfd pfd{fd, POLLIN, 0};
  return ::poll(&pfd, 1, timeoutMs) > 0;
}

void Sleep(int ms) { std::this_thread::sleep_for(std::chrono::milliseconds(ms)); }

void ResetClose(int fd) {
  linger lin{1, 0};
  ::setsockopt(fd, SOL_SOCKET, SO_LINGER, &lin, sizeof lin);
  ::close(fd);
}

}  // namespace

Exchange ReplyWith(std::string bytes) {
  Exchange exchange;
  exchange.reply.push_back(ReplyPiece{std::move(bytes)});
  return exchange;
}

int UnusedPort() {
  int port = 0;
  const int fd = ListenOnLoopback(port);
  if (fd >= 0) ::close(fd);
  return port;
}

LoopbackServer::LoopbackServer(std::vector<Exchange> exchanges)
    : exchanges_(std::move(exchanges)), requests_(exchanges_.size()) {
  listenFd_ = ListenOnLoopback(port_);
  thread_ = std::thread([this] { Run(); });
}

LoopbackServer::~LoopbackServer() {
  stop_ = true;
  if (thread_.joinable()) thread_.join();
  if (listenFd_ >= 0) ::close(listenFd_);
}

void LoopbackServer::Wait() {
  const auto limit = Clock::now() + std::chrono::seconds(10);
  while (!done_ && Clock::now() < limit) Sleep(5);
}

std::string LoopbackServer::Request(size_t i) const {
  std::lock_guard<std::mutex> guard(lock_);
  return i < requests_.size() ? requests_[i] : std::string();
}

void LoopbackServer::Run() {
  size_t next = 0;
  auto idleSince = Clock::now();
  while (!stop_ && listenFd_ >= 0 && next < exchanges_.size()) {
    if (!Readable(listenFd_, 20)) {
      if (Clock::now() - idleSince > std::chrono::seconds(3)) break;
      continue;
    }
    const int fd = ::accept(listenFd_, nullptr, nullptr);
    if (fd < 0) continue;
    ++connections_;
    int one = 1;
    ::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
    std::string record;
    Serve(fd, exchanges_[next], record);
    {
      std::lock_guard<std::mutex> guard(lock_);
      requests_[next] = record;
    }
    ++next;
    idleSince = Clock::now();
  }
  done_ = true;
}

void LoopbackServer::Serve(int fd, const Exchange& exchange, std::string& record) {
  char buffer[65536];
  auto readSome = [&](int timeoutMs) {
    if (!Readable(fd, timeoutMs)) return -2;  // nothing yet
    const ssize_t n = ::recv(fd, buffer, sizeof buffer, 0);
    if (n > 0) {
      std::lock_guard<std::mutex> guard(lock_);
      record.append(buffer, static_cast<size_t>(n));
    }
    return static_cast<int>(n);
  };
  // Read the request.
  const auto readLimit = Clock::now() + std::chrono::seconds(3);
  while (!stop_ && Clock::now() < readLimit) {
    if (exchange.resetAfterBytes > 0 && record.size() >= exchange.resetAfterBytes) {
      ResetClose(fd);
      return;
    }
    if (exchange.resetAfterBytes == 0 && !exchange.waitFor.empty() &&
        record.find(exchange.waitFor) != std::string::npos) {
      break;
    }
    if (exchange.waitFor.empty() && exchange.resetAfterBytes == 0) break;
    const int n = readSome(20);
    if (n == 0 || n == -1) break;
  }
  // Send the reply.
  bool peerGone = false;
  for (const ReplyPiece& piece : exchange.reply) {
    if (stop_ || peerGone) break;
    if (piece.delayMs > 0) Sleep(piece.delayMs);
    if (piece.dribbleMs > 0) {
      for (char c : piece.bytes) {
        if (stop_ || ::send(fd, &c, 1, MSG_NOSIGNAL) != 1) {
          peerGone = true;
          break;
        }
        Sleep(piece.dribbleMs);
      }
    } else {
      size_t sent = 0;
      while (sent < piece.bytes.size()) {
        const ssize_t n =
            ::send(fd, piece.bytes.data() + sent, piece.bytes.size() - sent, MSG_NOSIGNAL);
        if (n <= 0) {
          peerGone = true;
          break;
        }
        sent += static_cast<size_t>(n);
      }
    }
  }
  switch (exchange.end) {
    case Exchange::End::kReset:
      ResetClose(fd);
      return;
    case Exchange::End::kHold: {
      const auto holdLimit = Clock::now() + std::chrono::milliseconds(exchange.holdMs);
      while (!stop_ && Clock::now() < holdLimit) Sleep(5);
      break;
    }
    case Exchange::End::kClose:
      break;
  }
  // Keep what the client still sends until it closes (bounded).
  ::shutdown(fd, SHUT_WR);
  const auto drainLimit = Clock::now() + std::chrono::seconds(2);
  while (!stop_ && Clock::now() < drainLimit) {
    const int n = readSome(20);
    if (n == 0 || n == -1) break;
  }
  ::close(fd);
}

}  // namespace tavonet::testing
