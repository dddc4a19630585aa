// SPDX-License-Identifier: GPL-2.0-or-later
// A server's health (up, down with back-off, draining), and when an accepted job whose server
// does not answer counts as lost.
#include "fleet/failover.h"
#include "fleet/server_health.h"

#include <gtest/gtest.h>

namespace tavonet::fleet {
namespace {

using std::chrono::milliseconds;
using std::chrono::seconds;

TEST(ServerHealth, DownAfterAFailureTriedAgainWithADoublingBackOff) {
  const SteadyTime t0{};
  ServerHealth health(2, 5, t0);
  EXPECT_EQ(health.State(), ServerState::kUp);
  EXPECT_TRUE(health.MayTry(t0));

  health.Failed(t0 + seconds(1), "connection refused");
  EXPECT_EQ(health.State(), ServerState::kDown);
  EXPECT_EQ(health.Since(), t0 + seconds(1));
  EXPECT_FALSE(health.TakesImages());
  EXPECT_FALSE(health.MayTry(t0 + milliseconds(2999)));
  EXPECT_TRUE(health.MayTry(t0 + seconds(3)));
  ASSERT_TRUE(health.LastError());
  EXPECT_EQ(*health.LastError(), "connection refused");

  // A second failure in a row keeps the first "since" and waits twice as long, then the cap.
  health.Failed(t0 + seconds(3), "timed out");
  EXPECT_EQ(health.Since(), t0 + seconds(1));
  EXPECT_EQ(*health.NextRetry(), t0 + seconds(7));
  health.Failed(t0 + seconds(7), "timed out");
  EXPECT_EQ(*health.NextRetry(), t0 + seconds(12));

  // An answer: up from then, back-off and error forgotten.
  health.Succeeded(t0 + seconds(12));
  EXPECT_EQ(health.State(), ServerState::kUp);
  EXPECT_EQ(health.Since(), t0 + seconds(12));
  EXPECT_FALSE(health.LastError());
  EXPECT_FALSE(health.NextRetry());
  health.Failed(t0 + seconds(20), "refused");
  EXPECT_EQ(*health.NextRetry(), t0 + seconds(22));
}

TEST(ServerHealth, ADrainingServerTakesNoImagesButIsStillAskedAboutItsJobs) {
  const SteadyTime t0{};
  ServerHealth health(1, 8, t0);
  health.Drain(t0 + seconds(5));
  EXPECT_EQ(health.State(), ServerState::kDraining);
  EXPECT_EQ(health.Since(), t0 + seconds(5));
  EXPECT_FALSE(health.TakesImages());
  EXPECT_TRUE(health.MayTry(t0 + seconds(5)));

  // Failing and answering while draining leave it draining.
  health.Failed(t0 + seconds(6), "unreachable");
  EXPECT_EQ(health.State(), ServerState::kDraining);
  EXPECT_FALSE(health.MayTry(t0 + seconds(6)));
  // Listed again while its last request failed: down, not up.
  health.Rejoin(t0 + seconds(7));
  EXPECT_EQ(health.State(), ServerState::kDown);
  health.Succeeded(t0 + seconds(8));
  EXPECT_EQ(health.State(), ServerState::kUp);
  health.Drain(t0 + seconds(9));
  health.Rejoin(t0 + seconds(10));
  EXPECT_EQ(health.State(), ServerState::kUp);
  EXPECT_EQ(health.Since(), t0 + seconds(10));
}

TEST(Failover, AnAcceptedJobIsLostOnceUnansweredForLostAfter) {
  const LostAfter rule(600);
  const LostAfter::Clock::time_point answered{};
  EXPECT_FALSE(rule.IsLost(answered, answered + seconds(599)));
  EXPECT_TRUE(rule.IsLost(answered, answered + seconds(600)));
  EXPECT_TRUE(rule.IsLost(answered, answered + seconds(3600)));
}

}  // namespace
}  // namespace tavonet::fleet
