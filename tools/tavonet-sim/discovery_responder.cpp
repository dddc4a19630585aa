// SPDX-License-Identifier: MIT
// The simulator's discovery responder.
#include "discovery_responder.h"

#include <ace/INET_Addr.h>
#include <ace/Time_Value.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "sim_log.h"

namespace tavonet::sim {

// Answers discovery datagrams from a thread of its own. Open binds the socket, SetHttpAddress
// decides the source address of replies and who gets one, and Start launches Serve, which
// receives, filters and replies through Send. The address fields and the reply text are read by
// the thread without a lock, so they must be set before Start. The stop flag belongs to the caller
// and must outlive the thread.
std::string DiscoveryReplyText(unsigned httpPort, int number, int flag) {
  return "TavoNetServer:" + std::to_string(httpPort) + "#" + std::to_string(number) + "$" +
         std::to_string(flag);
}

DiscoveryResponder::~DiscoveryResponder() {
  // The thread still uses the socket, so it has to end before the close. Join returns only once
  // the stop flag is set, which must therefore happen before destruction.
  Join();
  socket_.close();
}

bool DiscoveryResponder::Open(const std::string& address, unsigned port, std::string& error) {
  ACE_INET_Addr local;
  if (local.set(static_cast<u_short>(port), address.c_str(), 1, AF_INET) == -1) {
    error = "bad discovery address " + address;
    return false;
  }
  if (socket_.open(local, AF_INET, 0, 1) == -1) {
    error = "cannot bind discovery to " + address + ":" + std::to_string(port) + ": " + std::strerror(errno);
    return false;
  }
  ACE_INET_Addr bound;
  // Reads the port back from the socket, since a requested port 0 makes the kernel choose one.
  socket_.get_local_addr(bound);
  port_ = bound.get_port_number();
  return true;
}

bool DiscoveryResponder::SetHttpAddress(const std::string& address, std::string& error) {
  in_addr parsed {};
  if (::inet_pton(AF_INET, address.c_str(), &parsed) != 1) {
    error = "bad HTTP address " + address + " (an IPv4 address)";
    return false;
  }
  httpAddress_ = ntohl(parsed.s_addr);
  httpLoopback_ = (httpAddress_ >> 24) == 127;
  if (httpAddress_ != 0) {
    const int on = 1;
    ::setsockopt(socket_.get_handle(), IPPROTO_IP, IP_PKTINFO, &on, sizeof on);
  }
  return true;
}

namespace {

// Whether address is one of this machine's: only a local address can be bound.
bool IsLocalAddress(const ACE_INET_Addr& address) {
  // Tries a bind on a throwaway socket. The port stays 0, so the kernel picks a free one and a
  // port already in use cannot spoil the answer. If no socket can be made, the address counts as
  // not local.
  const int fd = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
  if (fd < 0) return false;
  sockaddr_in local {};
  local.sin_family = AF_INET;
  local.sin_addr.s_addr = htonl(address.get_ip_address());
  const bool ok = ::bind(fd, reinterpret_cast<sockaddr*>(&local), sizeof local) == 0;
  ::close(fd);
  return ok;
}

}  // namespace

bool DiscoveryResponder::Send(const std::string& text, const ACE_INET_Addr& to) {
  if (httpAddress_ == 0) {
    return socket_.send(text.data(), text.size(), to) == static_cast<ssize_t>(text.size());
  }
  // The reply's source is the HTTP address (IP_PKTINFO), whichever address the request reached.
  sockaddr_in dest {};
  dest.sin_family = AF_INET;
  dest.sin_port = htons(to.get_port_number());
  dest.sin_addr.s_addr = htonl(to.get_ip_address());
  iovec data = {const_cast<char*>(text.data()), text.size()};
  // CMSG_SPACE includes the padding after the data, while cmsg_len below takes CMSG_LEN, which
  // leaves it out. The alignment is needed because the bytes are accessed as a cmsghdr.
  alignas(cmsghdr) char control[CMSG_SPACE(sizeof(in_pktinfo))] = {};
  msghdr message {};
  message.msg_name = &dest;
  message.msg_namelen = sizeof dest;
  message.msg_iov = &data;
  message.msg_iovlen = 1;
  message.msg_control = control;
  message.msg_controllen = sizeof control;
  cmsghdr* header = CMSG_FIRSTHDR(&message);
  header->cmsg_level = IPPROTO_IP;
  header->cmsg_type = IP_PKTINFO;
  header->cmsg_len = CMSG_LEN(sizeof(in_pktinfo));
  in_pktinfo info {};
  // On sending, ipi_spec_dst names the source address. The interface index stays 0, which leaves
  // the choice of interface to routing.
  info.ipi_spec_dst.s_addr = htonl(httpAddress_);
  std::memcpy(CMSG_DATA(header), &info, sizeof info);
  return ::sendmsg(socket_.get_handle(), &message, 0) == static_cast<ssize_t>(text.size());
}

void DiscoveryResponder::Start(std::string reply, const std::atomic<bool>& stopping) {
  // Stored before the thread starts, since Serve reads it without a lock.
  reply_ = std::move(reply);
  thread_ = std::thread([this, &stopping] { Serve(stopping); });
}

void DiscoveryResponder::Join() {
  if (thread_.joinable()) thread_.join();
}

void DiscoveryResponder::Serve(const std::atomic<bool>& stopping) {
  char buffer[1024];
  while (!stopping.load()) {
    ACE_INET_Addr from;
    ACE_Time_Value wait(0, 100000);
    ssize_t n = socket_.recv(buffer, sizeof buffer, from, 0, &wait);
    // Covers the 100 ms time-out as well as errors and empty datagrams; each leads back to the
    // stop flag.
    if (n <= 0) continue;
    char host[64] = "?";
    from.get_host_addr(host, sizeof host);
    const std::string sender = std::string(host) + ":" + std::to_string(from.get_port_number());
    // The size is tested first, so memcmp sees only a full request. It must match exactly, NUL
    // included: 18 or 20 bytes are ignored.
    if (static_cast<std::size_t>(n) != kDiscoveryRequestSize ||
        std::memcmp(buffer, kDiscoveryRequest, kDiscoveryRequestSize) != 0) {
      LogLine(sender + " discovery: ignored a datagram of " + std::to_string(n) + " bytes");
      continue;
    }
    if (httpLoopback_ && !IsLocalAddress(from)) {
      LogLine(sender + " discovery: not answered: HTTP listens on loopback, which " + host +
              " cannot reach");
      continue;
    }
    const bool sent = Send(reply_, from);
    LogLine(sender + " discovery: " + (sent ? "answered " + Printable(reply_) : std::string("reply failed")));
  }
}

}  // namespace tavonet::sim
