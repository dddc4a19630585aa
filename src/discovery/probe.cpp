// DiscoveryProbe over ACE_SOCK_Dgram_Bcast.
#include "discovery/probe.h"

#include <climits>
#include <cstring>

#include "discovery/datagram.h"

namespace tavonet::discovery {

DiscoveryProbe::DiscoveryProbe(uint16_t port, int retries, long seconds, long microseconds,
                               long divisor, const char* destination)
    : retries_(retries == 0 ? 2 : retries), port_(port) {
  if (seconds == 0 && microseconds == 0) seconds = 1;
  if (divisor <= 0) divisor = 100000;
  long long slots = (static_cast<long long>(seconds) * 1000000LL + microseconds) / divisor;
  if (slots < 0) slots = 0;
  if (slots > INT_MAX) slots = INT_MAX;
  receiveSlots_ = static_cast<int>(slots);
  receiveTimeout_ = ACE_Time_Value(0, divisor);

  if (destination != nullptr) {
    hasDestination_ = destination_.set(port_, destination) == 0;
  }
  const ACE_INET_Addr local(static_cast<u_short>(0));
  socketOpen_ = socket_.open(local, PF_INET, 0, 0) == 0;
}

DiscoveryProbe::~DiscoveryProbe() {
  if (socketOpen_) socket_.close();
}

bool DiscoveryProbe::Send() {
  if (!socketOpen_) return false;
  ssize_t sent;
  if (hasDestination_) {
    sent = socket_.send(RequestBytes(), kRequestSize, destination_);
  } else {
    sent = socket_.send(RequestBytes(), kRequestSize, port_);
  }
  return sent != -1;
}

void DiscoveryProbe::ReceiveOne() {
  char buffer[kDatagramBufferSize];
  std::memset(buffer, 0, sizeof buffer);
  ACE_INET_Addr sender;
  const ssize_t received = socket_.recv(buffer, sizeof buffer, sender, 0, &receiveTimeout_);
  if (received <= 0) return;
  char dotted[INET_ADDRSTRLEN + 1] = {};
  if (sender.get_type() != AF_INET || sender.get_host_addr(dotted, sizeof dotted) == nullptr) return;
  std::string entry;
  if (!EntryFromReply(buffer, static_cast<size_t>(received), dotted, entry)) return;
  if (entries_.insert(std::move(entry)).second) ++foundCount_;
}

bool DiscoveryProbe::Run() {
  if (retries_ <= 0) return false;
  bool anySent = false;
  for (int attempt = 0; attempt < retries_ && foundCount_ < receiveSlots_; ++attempt) {
    if (!Send()) continue;
    anySent = true;
    for (int i = 0; i < receiveSlots_ && foundCount_ < receiveSlots_; ++i) ReceiveOne();
  }
  return anySent;
}

}  // namespace tavonet::discovery
