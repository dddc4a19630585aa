// SPDX-License-Identifier: GPL-2.0-or-later
// Session::Discover, the polling loop over the plug-in's server list.
#ifndef TAVONET_TOOLS_TAVONET_SESSION_INL_H
#define TAVONET_TOOLS_TAVONET_SESSION_INL_H

#include <chrono>
#include <thread>

namespace tavonet::tool {

// GetServerList waits for the first discovery round to end (and while a later one runs) and then
// shows its result; a server that was not in that round may answer a later one, so the list is
// asked again every 200 ms until the time is up.
template <class Pred>
std::vector<DiscoveredServer> Session::Discover(double waitSeconds, Pred until) {
  using Clock = std::chrono::steady_clock;
  const auto deadline =
      Clock::now() + std::chrono::milliseconds(static_cast<long>(waitSeconds * 1000.0));
  std::vector<DiscoveredServer> servers;
  for (;;) {
    servers = Snapshot();
    for (const DiscoveredServer& s : servers) {
      if (until(s)) return servers;
    }
    if (Clock::now() >= deadline) return servers;
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
  }
}

}  // namespace tavonet::tool

#endif  // TAVONET_TOOLS_TAVONET_SESSION_INL_H
