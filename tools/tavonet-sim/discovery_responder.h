// SPDX-License-Identifier: MIT
// The simulator's discovery responder: answers the 19-byte UDP discovery request with the
// server's reply text, sent back to the request's source address and port. The reply comes
// from the address the HTTP listener is bound to, since a client takes the reply's source as
// the server's address: every server it lists can then be opened at that address.
#ifndef TAVONET_SIM_DISCOVERY_RESPONDER_H
#define TAVONET_SIM_DISCOVERY_RESPONDER_H

#include <ace/INET_Addr.h>
#include <ace/SOCK_Dgram.h>

#include <atomic>
#include <string>
#include <thread>

namespace tavonet::sim {

// "TavoNet_Server_Req" and its NUL byte.
constexpr char kDiscoveryRequest[] = "TavoNet_Server_Req";
constexpr std::size_t kDiscoveryRequestSize = sizeof kDiscoveryRequest;  // 19

// "TavoNetServer:<port>#<number>$<flag>".
std::string DiscoveryReplyText(unsigned httpPort, int number, int flag);

class DiscoveryResponder {
 public:
  DiscoveryResponder() = default;
  ~DiscoveryResponder();
  DiscoveryResponder(const DiscoveryResponder&) = delete;
  DiscoveryResponder& operator=(const DiscoveryResponder&) = delete;

  // Binds address:port (address reuse on, so several simulators on one host all hear a
  // broadcast). False with `error` set when that fails.
  bool Open(const std::string& address, unsigned port, std::string& error);
  unsigned Port() const { return port_; }
  // The address HTTP listens on (dotted IPv4). A specific one becomes the source of every
  // reply; for a loopback one, requests from other machines are not answered, since they
  // could not reach it. 0.0.0.0 (any): replies come from where the request arrived.
  bool SetHttpAddress(const std::string& address, std::string& error);

  // Answers requests with `reply` on a thread of its own until `stopping` is set (checked
  // every 100 ms). Other datagrams are ignored.
  void Start(std::string reply, const std::atomic<bool>& stopping);
  // Waits for the thread; call after setting the stop flag.
  void Join();

 private:
  void Serve(const std::atomic<bool>& stopping);

  bool Send(const std::string& text, const ACE_INET_Addr& to);

  ACE_SOCK_Dgram socket_;
  unsigned httpAddress_ = 0;  // host byte order; 0: any
  bool httpLoopback_ = false;
  unsigned port_ = 0;
  std::string reply_;
  std::thread thread_;
};

}  // namespace tavonet::sim

#endif  // TAVONET_SIM_DISCOVERY_RESPONDER_H
