// SPDX-License-Identifier: GPL-2.0-or-later
// When an accepted job whose server stopped answering counts as lost (--lost-after). Where an
// image may go after such a failure is the hot folder's CustodyAfterLoss, which the fleet and
// the image runner share.
#ifndef TAVONET_TOOLS_FLEET_FAILOVER_H
#define TAVONET_TOOLS_FLEET_FAILOVER_H

#include <chrono>

namespace tavonet::fleet {

// The --lost-after rule: an accepted job without an answer about it for lostAfterSeconds is
// lost from sight and becomes uncertain; never re-sent elsewhere.
class LostAfter {
 public:
  using Clock = std::chrono::steady_clock;
  explicit LostAfter(double lostAfterSeconds) : limit_(lostAfterSeconds) {}
  // Whether a job last answered for at lastAnswer is lost at now.
  bool IsLost(Clock::time_point lastAnswer, Clock::time_point now) const {
    return std::chrono::duration<double>(now - lastAnswer).count() >= limit_;
  }
  double Seconds() const { return limit_; }

 private:
  double limit_;
};

}  // namespace tavonet::fleet

#endif  // TAVONET_TOOLS_FLEET_FAILOVER_H
