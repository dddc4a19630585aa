// SPDX-License-Identifier: MIT
// DiscoveryProbe over ACE_SOCK_Dgram_Bcast.
#include "discovery/probe.h"

#include <climits>
#include <cstring>

#include <ace/ACE.h>
#include <ace/Handle_Set.h>
#include <ace/OS_NS_poll.h>

#include "discovery/datagram.h"
#include "discovery/stop_signal.h"

namespace tavonet::discovery {
namespace {

// Waits up to timeout until the socket or the stop handle (may be ACE_INVALID_HANDLE) is
// readable; true when the socket is. poll where there is one (no limit on handle values), else
// select over a handle set.
bool WaitReadable(ACE_HANDLE socket, ACE_HANDLE stop, const ACE_Time_Value& timeout) {
#if defined(ACE_HAS_POLL)
  pollfd handles[2] = {{socket, POLLIN, 0}, {stop, POLLIN, 0}};
  const unsigned long count = stop == ACE_INVALID_HANDLE ? 1 : 2;
  if (ACE_OS::poll(handles, count, timeout) <= 0) return false;
  return handles[0].revents != 0;
#else
  ACE_Handle_Set ready;
  ready.set_bit(socket);
  if (stop != ACE_INVALID_HANDLE) ready.set_bit(stop);
  ACE_Time_Value wait = timeout;
#if defined(ACE_WIN32)
  const int width = 0;  // Winsock's select takes no width
#else
  const int width = static_cast<int>(ready.max_set()) + 1;
#endif
  if (ACE::select(width, &ready, nullptr, nullptr, &wait) <= 0) return false;
  return ready.is_set(socket) != 0;
#endif
}

}  // namespace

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

bool DiscoveryProbe::Stopped(const StopSignal* stop) {
  if (stop != nullptr && stop->Raised()) cutShort_ = true;
  return cutShort_;
}

void DiscoveryProbe::ReceiveOne(const StopSignal* stop) {
  char buffer[kDatagramBufferSize];
  std::memset(buffer, 0, sizeof buffer);
  const ACE_HANDLE stopHandle = stop != nullptr ? stop->Handle() : ACE_INVALID_HANDLE;
  const bool readable = WaitReadable(socket_.get_handle(), stopHandle, receiveTimeout_);
  if (Stopped(stop) || !readable) return;
  ACE_INET_Addr sender;
  const ssize_t received =
      socket_.recv(buffer, sizeof buffer, sender, 0, &ACE_Time_Value::zero);
  if (received <= 0) return;
  char dotted[INET_ADDRSTRLEN + 1] = {};
  if (sender.get_type() != AF_INET || sender.get_host_addr(dotted, sizeof dotted) == nullptr) return;
  std::string entry;
  if (!EntryFromReply(buffer, static_cast<size_t>(received), dotted, entry)) return;
  if (entries_.insert(std::move(entry)).second) ++foundCount_;
}

bool DiscoveryProbe::Run(const StopSignal* stop) {
  cutShort_ = false;
  if (retries_ <= 0) return false;
  bool anySent = false;
  for (int attempt = 0; attempt < retries_ && foundCount_ < receiveSlots_; ++attempt) {
    if (Stopped(stop)) break;
    if (!Send()) continue;
    anySent = true;
    for (int i = 0; i < receiveSlots_ && foundCount_ < receiveSlots_ && !Stopped(stop); ++i) {
      ReceiveOne(stop);
    }
  }
  return anySent;
}

}  // namespace tavonet::discovery
