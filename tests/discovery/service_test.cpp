// SPDX-License-Identifier: MIT
// DiscoveryService: its thread, the snapshot that waits for a running cycle, and stopping.
#include "discovery/service.h"

#include <chrono>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "udp_responder.h"

namespace tavonet::discovery {
namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;
using testing::UdpResponder;
using Entries = std::vector<std::string>;

TEST(DiscoveryService, SnapshotDuringACycleWaitsForItsResult) {
  TAVONET_REQUIRE_PRIVATE_NETWORK();
  // The reply comes 300 ms after the request, while the cycle holds the entry lock.
  UdpResponder responder(0, {{"127.0.0.2", "TavoNetServer:8080"}}, 300ms);
  ASSERT_TRUE(responder.ok());
  DiscoveryService service(responder.port(), "127.0.0.1");
  ASSERT_TRUE(service.ThreadStarted());
  ASSERT_TRUE(responder.WaitForRequests(1, 2s));
  EXPECT_EQ((Entries{"127.0.0.2:8080"}), service.GetSnapshot());
}

TEST(DiscoveryService, DestructionDuringACycleReturnsWithinASecondPlusTheCycle) {
  TAVONET_REQUIRE_PRIVATE_NETWORK();
  UdpResponder silent(0, {});  // a cycle without answers lasts its full 2 s
  ASSERT_TRUE(silent.ok());
  auto service = std::make_unique<DiscoveryService>(silent.port(), "127.0.0.1");
  ASSERT_TRUE(silent.WaitForRequests(1, 2s));
  const auto start = Clock::now();
  service.reset();
  EXPECT_LT(Clock::now() - start, 3500ms);
}

TEST(DiscoveryService, DestructionBetweenCyclesReturnsWithinASecond) {
  TAVONET_REQUIRE_PRIVATE_NETWORK();
  UdpResponder responder(0, {{"127.0.0.2", "TavoNetServer"}});
  ASSERT_TRUE(responder.ok());
  auto service = std::make_unique<DiscoveryService>(responder.port(), "127.0.0.1");
  ASSERT_TRUE(responder.WaitForRequests(1, 2s));
  // The snapshot waits for the end of the cycle; the thread then sleeps for 30 s.
  EXPECT_EQ((Entries{"127.0.0.2"}), service->GetSnapshot());
  const auto start = Clock::now();
  service.reset();
  EXPECT_LT(Clock::now() - start, 1500ms);
  EXPECT_LE(responder.requestsSeen(), 2);
}

TEST(DiscoveryService, SnapshotRightAfterStartWaitsForTheFirstCycle) {
  TAVONET_REQUIRE_PRIVATE_NETWORK();
  UdpResponder responder(0, {{"", "TavoNetServer#2"}}, 200ms);
  ASSERT_TRUE(responder.ok());
  DiscoveryService service(responder.port(), "127.0.0.1");
  // No wait for the request: the thread may not have begun its cycle yet.
  EXPECT_EQ((Entries{"127.0.0.1#2"}), service.GetSnapshot());
}

// An empty list means either that nobody answered or that nothing went out; the service tells
// the two apart. A datagram to port 0 cannot be sent.
TEST(DiscoveryService, TellsACycleThatSentFromOneThatCouldNot) {
  TAVONET_REQUIRE_PRIVATE_NETWORK();
  UdpResponder answering(0, {{"", "TavoNetServer"}});
  UdpResponder silent(0, {});
  ASSERT_TRUE(answering.ok() && silent.ok());
  struct Case {
    const char* name;
    uint16_t port;
    Entries entries;
    bool sent;
  };
  const Case cases[] = {
      {"answered", answering.port(), {"127.0.0.1"}, true},
      {"sent, nobody answered", silent.port(), {}, true},
      {"nothing could be sent", 0, {}, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    DiscoveryService service(c.port, "127.0.0.1");
    EXPECT_EQ(c.entries, service.GetSnapshot());
    EXPECT_EQ(c.sent, service.LastCycleSent());
  }
}

TEST(DiscoveryService, StopInTheMiddleOfACycleLeavesTheEntriesOfTheLastOne) {
  TAVONET_REQUIRE_PRIVATE_NETWORK();
  // Each answer comes 300 ms after its request, so a cycle stopped right after its first
  // request has found nothing yet.
  UdpResponder responder(0, {{"", "TavoNetServer:81"}}, 300ms);
  ASSERT_TRUE(responder.ok());
  DiscoveryService service(responder.port(), "127.0.0.1", 100ms);
  EXPECT_EQ((Entries{"127.0.0.1:81"}), service.GetSnapshot());
  ASSERT_EQ(2, responder.requestsSeen());  // the first cycle sent both its requests
  ASSERT_TRUE(responder.WaitForRequests(3, 3s));  // the second cycle has begun
  service.Stop();
  EXPECT_EQ((Entries{"127.0.0.1:81"}), service.GetSnapshot());
  EXPECT_EQ(3, responder.requestsSeen());
}

TEST(DiscoveryService, DeletedAtAnyMomentOfTheCycleJoinsAndSendsNoMore) {
  TAVONET_REQUIRE_PRIVATE_NETWORK();
  struct Case {
    const char* name;
    int requestsFirst;  // requests seen before the delay starts (0: none awaited)
    std::chrono::milliseconds delay;
  };
  const Case cases[] = {
      {"at once, maybe before the thread ran", 0, 0ms},
      {"right after the first request", 1, 0ms},
      {"waiting for the answer", 1, 60ms},
      {"after the answer, still listening", 1, 250ms},
      {"right after the second request", 2, 0ms},
      {"between cycles", 2, 1200ms},
  };
  UdpResponder responder(0, {{"127.0.0.2", "TavoNetServer"}}, 150ms);
  ASSERT_TRUE(responder.ok());
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const int before = responder.requestsSeen();
    auto service = std::make_unique<DiscoveryService>(responder.port(), "127.0.0.1");
    ASSERT_TRUE(service->ThreadStarted());
    if (c.requestsFirst > 0) {
      ASSERT_TRUE(responder.WaitForRequests(before + c.requestsFirst, 3s));
    }
    std::this_thread::sleep_for(c.delay);
    service.reset();
    // The thread was joined: nothing more goes out, whatever moment the stop came at.
    const int after = responder.requestsSeen();
    EXPECT_LE(after - before, 2);
    EXPECT_FALSE(responder.WaitForRequests(after + 1, 200ms));
  }
}

TEST(DiscoveryService, PrintsItsLinesToStandardOutput) {
  TAVONET_REQUIRE_PRIVATE_NETWORK();
  UdpResponder responder(0, {{"127.0.0.2", "TavoNetServer"}});
  ASSERT_TRUE(responder.ok());
  ::testing::internal::CaptureStdout();
  {
    DiscoveryService service(responder.port(), "127.0.0.1");
    ASSERT_TRUE(responder.WaitForRequests(1, 2s));
  }
  const std::string out = ::testing::internal::GetCapturedStdout();
  // The thread's own line may come before or after the spawner's second line.
  const bool threadFirst =
      out == "StartThread\nthreadRecorderDiscovery\nthread has started successfully\ncleanup\n";
  const bool spawnerFirst =
      out == "StartThread\nthread has started successfully\nthreadRecorderDiscovery\ncleanup\n";
  EXPECT_TRUE(threadFirst || spawnerFirst) << out;
}

}  // namespace
}  // namespace tavonet::discovery
