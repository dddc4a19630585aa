// The simulator's discovery responder.
#include "discovery_responder.h"

#include <ace/INET_Addr.h>
#include <ace/Time_Value.h>

#include <cerrno>
#include <cstring>

#include "sim_log.h"

namespace tavonet::sim {

std::string DiscoveryReplyText(unsigned httpPort, int number, int flag) {
  return "TavoNetServer:" + std::to_string(httpPort) + "#" + std::to_string(number) + "$" +
         std::to_string(flag);
}

DiscoveryResponder::~DiscoveryResponder() {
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
  socket_.get_local_addr(bound);
  port_ = bound.get_port_number();
  return true;
}

void DiscoveryResponder::Start(std::string reply, const std::atomic<bool>& stopping) {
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
    if (n <= 0) continue;
    char host[64] = "?";
    from.get_host_addr(host, sizeof host);
    const std::string sender = std::string(host) + ":" + std::to_string(from.get_port_number());
    if (static_cast<std::size_t>(n) != kDiscoveryRequestSize ||
        std::memcmp(buffer, kDiscoveryRequest, kDiscoveryRequestSize) != 0) {
      LogLine(sender + " discovery: ignored a datagram of " + std::to_string(n) + " bytes");
      continue;
    }
    bool sent = socket_.send(reply_.data(), reply_.size(), from) == static_cast<ssize_t>(reply_.size());
    LogLine(sender + " discovery: " + (sent ? "answered " + Printable(reply_) : std::string("reply failed")));
  }
}

}  // namespace tavonet::sim
