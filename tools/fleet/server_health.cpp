// SPDX-License-Identifier: GPL-2.0-or-later
// Up, down and draining, with the back-off between tries of a down server.
#include "server_health.h"

namespace tavonet::fleet {

const char* ServerStateName(ServerState state) {
  switch (state) {
    case ServerState::kUp: return "up";
    case ServerState::kDown: return "down";
    case ServerState::kDraining: return "draining";
  }
  return "?";
}

ServerHealth::ServerHealth(double retryFirstSeconds, double retryMaxSeconds, SteadyTime now)
    : backoff_(retryFirstSeconds, retryMaxSeconds), since_(now) {}

void ServerHealth::Enter(ServerState state, SteadyTime now) {
  // Re-entering the current state leaves since_ alone, so a third failure in a row still reports
  // the time of the first.
  if (state_ == state) return;
  state_ = state;
  since_ = now;
}

void ServerHealth::Succeeded(SteadyTime now) {
  backoff_.Reset();
  lastError_.reset();
  nextRetry_.reset();
  // Only a down server comes up here; a draining one loses its error and back-off but waits for
  // Rejoin.
  if (state_ == ServerState::kDown) Enter(ServerState::kUp, now);
}

void ServerHealth::Failed(SteadyTime now, const std::string& why) {
  lastError_ = why;
  const auto wait = std::chrono::duration<double>(backoff_.NextWait());
  // The wait is in fractional seconds and must be cast to the clock's own tick before it can be
  // stored.
  nextRetry_ = now + std::chrono::duration_cast<SteadyTime::duration>(wait);
  if (state_ == ServerState::kUp) Enter(ServerState::kDown, now);
}

void ServerHealth::Drain(SteadyTime now) { Enter(ServerState::kDraining, now); }

void ServerHealth::Rejoin(SteadyTime now) {
  if (state_ != ServerState::kDraining) return;
  // Failed records its error even while draining, so a leftover lastError_ means no answer has
  // come since, and the pending nextRetry_ still applies.
  Enter(lastError_ ? ServerState::kDown : ServerState::kUp, now);
}

bool ServerHealth::MayTry(SteadyTime now) const { return !nextRetry_ || now >= *nextRetry_; }

}  // namespace tavonet::fleet
