// SPDX-License-Identifier: MIT
// DiscoveryProbe against real UDP responders inside the private network namespace.
#include "discovery/probe.h"

#include <memory>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "discovery/stop_signal.h"
#include "udp_responder.h"

namespace tavonet::discovery {
namespace {

using namespace std::string_literals;
using testing::UdpResponder;
using Entries = std::vector<std::string>;

// Copies the entries in their stored order, so tests can compare them with a plain list. Begin and
// end come from two separate calls, so Entries() has to return a reference to one container.
Entries EntriesOf(const DiscoveryProbe& probe) {
  return Entries(probe.Entries().begin(), probe.Entries().end());
}

// Seven replies arrive and three are refused: port 0, a port that is no number, and a foreign
// prefix.
TEST(DiscoveryProbe, KeepsValidRepliesInAscendingOrder) {
  TAVONET_REQUIRE_PRIVATE_NETWORK();
  // Port 0 lets the system pick a free port, which the probe then gets from responder.port(). Each
  // pair is the address a reply is sent from and its text.
  UdpResponder responder(0, {
                                {"127.0.0.5", "TAVONETSERVER"s},
                                {"127.0.0.3", "TavoNetServer:8080#3$0\0"s},
                                {"127.0.0.4", "TavoNetServer$1:8080"s},
                                {"127.0.0.6", "TavoNetServer:0"s},
                                {"127.0.0.7", "TavoNetServer:x"s},
                                {"127.0.0.8", "NotAServer"s},
                                {"127.0.0.20", "tavonetserver#2"s},
                            });
  ASSERT_TRUE(responder.ok());
  // The second argument governs how many requests go out: in these tests 1 leads to one, 0 to two
  // when the slots don't fill up first, and -1 to none.
  DiscoveryProbe probe(responder.port(), 1, 0, 0, 0, "127.0.0.1");
  EXPECT_TRUE(probe.Run());
  EXPECT_EQ((Entries{"127.0.0.20#2", "127.0.0.3:8080#3$0", "127.0.0.4$1:8080", "127.0.0.5"}),
            EntriesOf(probe));
  EXPECT_EQ(4, probe.FoundCount());
  EXPECT_EQ(1, responder.requestsSeen());
}

// The server's two answers give the same entry text, which is kept and counted once.
TEST(DiscoveryProbe, ServerAnsweringBothRequestsIsListedOnce) {
  TAVONET_REQUIRE_PRIVATE_NETWORK();
  UdpResponder responder(0, {{"127.0.0.9", "TavoNetServer:8081"s}});
  ASSERT_TRUE(responder.ok());
  DiscoveryProbe probe(responder.port(), 0, 0, 300000, 0, "127.0.0.1");  // 3 slots, 2 requests
  EXPECT_TRUE(probe.Run());
  EXPECT_EQ(2, responder.requestsSeen());
  EXPECT_EQ((Entries{"127.0.0.9:8081"}), EntriesOf(probe));
  EXPECT_EQ(1, probe.FoundCount());
}

TEST(DiscoveryProbe, EleventhServerIsNotRecorded) {
  TAVONET_REQUIRE_PRIVATE_NETWORK();
  std::vector<UdpResponder::Reply> replies;
  // Addresses .2 to .12 make eleven servers, one more than the ten receive slots.
  for (int n = 2; n <= 12; ++n) replies.push_back({"127.0.0." + std::to_string(n), "TavoNetServer"});
  UdpResponder responder(0, replies);
  ASSERT_TRUE(responder.ok());
  DiscoveryProbe probe(responder.port(), 0, 0, 0, 0, "127.0.0.1");
  // The rest of the test depends on exactly ten slots, so it stops here if the probe is set up
  // with another number.
  ASSERT_EQ(10, probe.ReceiveSlots());
  EXPECT_TRUE(probe.Run());
  EXPECT_EQ(10, probe.FoundCount());
  EXPECT_EQ(10u, probe.Entries().size());
  // The slots filled with the first request, so no second one went out.
  EXPECT_EQ(1, responder.requestsSeen());
  // The first ten to arrive are kept; the datagrams of one socket arrive in sending order.
  EXPECT_EQ(0u, probe.Entries().count("127.0.0.12"));
}

TEST(DiscoveryProbe, AceBroadcastReachesTheSubnetBroadcastAddress) {
  TAVONET_REQUIRE_PRIVATE_NETWORK();
  UdpResponder responder(0, {{"", "TavoNetServer:8082#1$1"s}});
  ASSERT_TRUE(responder.ok());
  DiscoveryProbe probe(responder.port(), 1);  // no destination: ACE's send(buf, n, port)
  EXPECT_TRUE(probe.Run());
  ASSERT_EQ(1, responder.requestsSeen());
  // The namespace's only broadcast-capable link is tvn0, 10.211.0.1/24.
  EXPECT_EQ((Entries{"10.211.0.255"}), responder.destinations());
  EXPECT_EQ((Entries{"10.211.0.1:8082#1$1"}), EntriesOf(probe));
}

TEST(DiscoveryProbe, SilentNetworkGivesSentButEmpty) {
  TAVONET_REQUIRE_PRIVATE_NETWORK();
  UdpResponder responder(0, {});  // counts requests, never answers
  ASSERT_TRUE(responder.ok());
  DiscoveryProbe probe(responder.port(), 0, 0, 200000, 0, "127.0.0.1");
  // Run reports that a request went out, not that anyone answered; an empty result with true means
  // a silent network.
  EXPECT_TRUE(probe.Run());
  EXPECT_EQ(2, responder.requestsSeen());
  EXPECT_TRUE(probe.Entries().empty());
}

TEST(DiscoveryProbe, NoRetriesSendsNothing) {
  TAVONET_REQUIRE_PRIVATE_NETWORK();
  UdpResponder responder(0, {{"127.0.0.2", "TavoNetServer"s}});
  ASSERT_TRUE(responder.ok());
  DiscoveryProbe probe(responder.port(), -1, 0, 0, 0, "127.0.0.1");
  EXPECT_FALSE(probe.Run());
  // Waits a while instead of reading the counter at once, since a datagram sent by mistake might
  // not have been counted yet.
  EXPECT_FALSE(responder.WaitForRequests(1, std::chrono::milliseconds(200)));
  EXPECT_TRUE(probe.Entries().empty());
}

// The stop must end the wait early without discarding the reply already received.
TEST(DiscoveryProbe, StopDuringAReceiveWaitEndsTheCycleKeepingWhatWasFound) {
  TAVONET_REQUIRE_PRIVATE_NETWORK();
  // One answer to each request, then silence for the rest of the listening time.
  UdpResponder responder(0, {{"", "TavoNetServer:8080"s}});
  ASSERT_TRUE(responder.ok());
  StopSignal stop;
  // Without a valid handle the signal couldn't wake the waiting probe, and the test would measure
  // nothing.
  ASSERT_NE(ACE_INVALID_HANDLE, stop.Handle());
  DiscoveryProbe probe(responder.port(), 0, 0, 0, 0, "127.0.0.1");
  std::thread stopper([&] {
    if (responder.WaitForRequests(1, std::chrono::seconds(2))) {
      // Gives the reply time to arrive and be recorded, while staying within the first listening
      // period.
      std::this_thread::sleep_for(std::chrono::milliseconds(300));
    }
    // Outside the if, so the probe is stopped even when no request was seen within two seconds.
    stop.Raise();
  });
  // True despite the stop, because the first request had already gone out. CutShort tells an ended
  // cycle from a complete one.
  EXPECT_TRUE(probe.Run(&stop));
  // Joined before anything can leave the test: destroying a joinable std::thread ends the process,
  // and the lambda uses local variables by reference.
  stopper.join();
  EXPECT_TRUE(probe.CutShort());
  // Stopped within the first request's listening time: the second request never went out.
  EXPECT_EQ(1, responder.requestsSeen());
  EXPECT_EQ((Entries{"127.0.0.1:8080"}), EntriesOf(probe));
}

TEST(DiscoveryProbe, StopRaisedBeforeTheRunSendsNothing) {
  TAVONET_REQUIRE_PRIVATE_NETWORK();
  UdpResponder responder(0, {{"127.0.0.2", "TavoNetServer"s}});
  ASSERT_TRUE(responder.ok());
  StopSignal stop;
  // The signal stays raised, so a Run that starts later still sees it.
  stop.Raise();
  stop.Raise();  // raising twice is harmless
  DiscoveryProbe probe(responder.port(), 0, 0, 0, 0, "127.0.0.1");
  // False because no request was sent; CutShort below shows that the stop was the reason.
  EXPECT_FALSE(probe.Run(&stop));
  EXPECT_TRUE(probe.CutShort());
  EXPECT_FALSE(responder.WaitForRequests(1, std::chrono::milliseconds(200)));
}

// Passing a signal that isn't raised must change nothing: both requests go out, and the cycle
// counts as complete.
TEST(DiscoveryProbe, RunWithoutStopIsNeverCutShort) {
  TAVONET_REQUIRE_PRIVATE_NETWORK();
  UdpResponder responder(0, {});
  ASSERT_TRUE(responder.ok());
  StopSignal stop;  // never raised
  DiscoveryProbe probe(responder.port(), 0, 0, 200000, 0, "127.0.0.1");
  EXPECT_TRUE(probe.Run(&stop));
  EXPECT_FALSE(probe.CutShort());
  EXPECT_EQ(2, responder.requestsSeen());
}

}  // namespace
}  // namespace tavonet::discovery
