// DiscoveryService: its thread, the snapshot under the cycle's lock, and stopping.
#include "discovery/service.h"

#include <chrono>
#include <memory>
#include <string>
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
