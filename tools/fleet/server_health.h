// SPDX-License-Identifier: GPL-2.0-or-later
// The health of one server of a fleet: up; down since its last failure, tried again after a
// doubling back-off; or draining, once discovery no longer lists it (no new images, its jobs
// still followed until they end). Times are steady-clock instants the caller passes in.
#ifndef TAVONET_TOOLS_FLEET_SERVER_HEALTH_H
#define TAVONET_TOOLS_FLEET_SERVER_HEALTH_H

#include <chrono>
#include <optional>
#include <string>

#include "hotfolder/retry_policy.h"

namespace tavonet::fleet {

using SteadyTime = std::chrono::steady_clock::time_point;

enum class ServerState {
  kUp,        // "up": takes images
  kDown,      // "down": its last request failed for a temporary reason; tried at NextRetry
  kDraining,  // "draining": no longer listed by discovery; takes no images, its jobs followed
};
// "up", "down", "draining".
const char* ServerStateName(ServerState state);

class ServerHealth {
 public:
  // Starts up at now; a failure waits retryFirstSeconds, doubling to retryMaxSeconds.
  ServerHealth(double retryFirstSeconds, double retryMaxSeconds, SteadyTime now);

  // A request was answered: up again (a draining server stays draining), the back-off reset.
  void Succeeded(SteadyTime now);
  // A request failed for a temporary reason (why: one line): down from now (since stays that of
  // the first failure in a row), tried again after the next back-off wait.
  void Failed(SteadyTime now, const std::string& why);
  // Discovery no longer lists it: draining from now.
  void Drain(SteadyTime now);
  // Discovery lists it again: up (down when its last request failed and no answer came since).
  void Rejoin(SteadyTime now);

  ServerState State() const { return state_; }
  SteadyTime Since() const { return since_; }
  // Whether a request may be made now: up or draining without a pending back-off, or down
  // with its retry time reached.
  bool MayTry(SteadyTime now) const;
  // Whether new images may go to it: up.
  bool TakesImages() const { return state_ == ServerState::kUp; }
  // The last failure while not answering; nullopt once answered.
  const std::optional<std::string>& LastError() const { return lastError_; }
  // When a failed server is tried again; nullopt while it answers.
  const std::optional<SteadyTime>& NextRetry() const { return nextRetry_; }

 private:
  void Enter(ServerState state, SteadyTime now);

  hotfolder::RetryPolicy backoff_;
  ServerState state_ = ServerState::kUp;
  SteadyTime since_;
  std::optional<std::string> lastError_;
  std::optional<SteadyTime> nextRetry_;
};

}  // namespace tavonet::fleet

#endif  // TAVONET_TOOLS_FLEET_SERVER_HEALTH_H
