// SPDX-License-Identifier: MIT
// UdpResponder over plain POSIX sockets.
#include "udp_responder.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>

namespace tavonet::testing {
namespace {

// Answers discovery requests from a background thread. The constructor binds the listening socket
// and a socket for each reply that names a source, then starts Loop as its last step. Loop records
// a valid request before it waits and replies, and the request count and destinations are shared
// with the caller's thread under lock_. The destructor joins the thread before it closes the
// sockets Loop uses.
constexpr char kRequest[] = "TavoNet_Server_Req";  // sent with its NUL

int BoundUdpSocket(const char* address, uint16_t port, bool reuse) {
  const int fd = ::socket(AF_INET, SOCK_DGRAM, 0);
  if (fd < 0) return -1;
  const int one = 1;
  if (reuse) ::setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
  sockaddr_in local{};
  local.sin_family = AF_INET;
  local.sin_port = htons(port);
  if (::inet_pton(AF_INET, address, &local.sin_addr) != 1 ||
      ::bind(fd, reinterpret_cast<sockaddr*>(&local), sizeof local) != 0) {
    ::close(fd);
    return -1;
  }
  return fd;
}

}  // namespace

bool InPrivateNetwork() {
  const char* flag = std::getenv("TAVONET_NETNS");
  return flag != nullptr && std::strcmp(flag, "1") == 0;
}

UdpResponder::UdpResponder(uint16_t port, std::vector<Reply> replies,
                           std::chrono::milliseconds delay)
    : replies_(std::move(replies)), delay_(delay) {
  listenFd_ = BoundUdpSocket("0.0.0.0", port, true);
  if (listenFd_ < 0) return;
  const int one = 1;
  ::setsockopt(listenFd_, IPPROTO_IP, IP_PKTINFO, &one, sizeof one);
  sockaddr_in bound{};
  socklen_t length = sizeof bound;
  ::getsockname(listenFd_, reinterpret_cast<sockaddr*>(&bound), &length);
  port_ = ntohs(bound.sin_port);
  // sourceFds_ keeps one entry per reply at the same index; -1 stands for an empty source and
  // makes Loop send from the listening socket. Sockets bound before a failure are closed by the
  // destructor.
  for (const Reply& reply : replies_) {
    int fd = -1;
    if (!reply.source.empty()) {
      fd = BoundUdpSocket(reply.source.c_str(), 0, false);
      if (fd < 0) return;
    }
    sourceFds_.push_back(fd);
  }
  ok_ = true;
  thread_ = std::thread([this] { Loop(); });
}

UdpResponder::~UdpResponder() {
  stop_ = true;
  // Can take up to the 20 ms poll timeout, or longer while Loop is sleeping for delay_.
  if (thread_.joinable()) thread_.join();
  for (int fd : sourceFds_) {
    if (fd >= 0) ::close(fd);
  }
  if (listenFd_ >= 0) ::close(listenFd_);
}

int UdpResponder::requestsSeen() const {
  std::lock_guard<std::mutex> guard(lock_);
  return requests_;
}

std::vector<std::string> UdpResponder::destinations() const {
  std::lock_guard<std::mutex> guard(lock_);
  return destinations_;
}

bool UdpResponder::WaitForRequests(int count, std::chrono::milliseconds timeout) const {
  std::unique_lock<std::mutex> guard(lock_);
  // The count is tested under the lock before waiting, so requests that arrived earlier are not
  // missed.
  return seen_.wait_for(guard, timeout, [&] { return requests_ >= count; });
}

void UdpResponder::Loop() {
  while (!stop_) {
    pollfd waiting{listenFd_, POLLIN, 0};
    if (::poll(&waiting, 1, 20) <= 0) continue;
    char buffer[2048];
    char control[256];
    sockaddr_in from{};
    iovec io{buffer, sizeof buffer};
    msghdr message{};
    message.msg_name = &from;
    message.msg_namelen = sizeof from;
    message.msg_iov = &io;
    message.msg_iovlen = 1;
    message.msg_control = control;
    message.msg_controllen = sizeof control;
    const ssize_t n = ::recvmsg(listenFd_, &message, 0);
    // The length must be exactly 19, the 18 characters and the NUL; a longer datagram that merely
    // starts with the request is ignored.
    if (n != static_cast<ssize_t>(sizeof kRequest) || std::memcmp(buffer, kRequest, sizeof kRequest) != 0) {
      continue;
    }
    std::string destination;
    for (cmsghdr* c = CMSG_FIRSTHDR(&message); c != nullptr; c = CMSG_NXTHDR(&message, c)) {
      // ipi_addr is the destination in the packet's header, so a broadcast shows up as the
      // broadcast address, not as that of the interface.
      if (c->cmsg_level == IPPROTO_IP && c->cmsg_type == IP_PKTINFO) {
        in_pktinfo info;
        std::memcpy(&info, CMSG_DATA(c), sizeof info);
        char text[INET_ADDRSTRLEN] = {};
        ::inet_ntop(AF_INET, &info.ipi_addr, text, sizeof text);
        destination = text;
      }
    }
    {
      // The lock is released before the delay, so a waiting test can see the request while its
      // replies are still pending.
      std::lock_guard<std::mutex> guard(lock_);
      ++requests_;
      destinations_.push_back(destination);
    }
    seen_.notify_all();
    if (delay_.count() > 0) std::this_thread::sleep_for(delay_);
    for (size_t i = 0; i < replies_.size(); ++i) {
      const int fd = sourceFds_[i] >= 0 ? sourceFds_[i] : listenFd_;
      ::sendto(fd, replies_[i].bytes.data(), replies_[i].bytes.size(), 0,
               reinterpret_cast<sockaddr*>(&from), sizeof from);
    }
  }
}

}  // namespace tavonet::testing
