// SPDX-License-Identifier: GPL-2.0-or-later
// The fleet's choice of server: fewest unfinished jobs below the limit, burn right and room,
// ties by the order given, images in arrival order.
#include "fleet/scheduler.h"

#include <gtest/gtest.h>

#include <vector>

namespace tavonet::fleet {
namespace {

// Table sizes are multiples of this, so kMiB - 1 is one byte short of the smallest image used.
constexpr uint64_t kMiB = 1024 * 1024;

// Leaving freeDisk out means that no room was reported, which counts as enough, so such rows test
// the load alone.
ServerLoad Up(int unfinished, std::optional<uint64_t> freeDisk = std::nullopt) {
  return ServerLoad{true, unfinished, freeDisk};
}
// Idle by default, so by load it would win; a row where it loses shows that the flag is checked
// and not just the count.
ServerLoad Out(int unfinished = 0) { return ServerLoad{false, unfinished, std::nullopt}; }

TEST(Scheduler, ChoosesTheLeastLoadedServerThatMayBurnAndHasRoom) {
  struct Case {
    const char* name;
    std::vector<ServerLoad> servers;
    uint64_t image;
    int limit;
    // An index into servers; nullopt when no server qualifies, an empty list included.
    std::optional<size_t> chosen;
  };
  // The limit is exclusive and the room inclusive: with limit 2, Up(2) gets nothing, while kMiB
  // free holds a kMiB image. One byte less sends the image to server 1 although server 0 is idle.
  const Case cases[] = {
      {"fewest unfinished wins", {Up(1), Up(0), Up(1)}, kMiB, 2, 1},
      {"a tie goes to the first given", {Up(1), Up(0), Up(0)}, kMiB, 2, 1},
      {"all idle: the first", {Up(0), Up(0)}, kMiB, 2, 0},
      {"at the limit takes nothing", {Up(2), Up(2)}, kMiB, 2, std::nullopt},
      {"limit 1: only the idle one", {Up(1), Up(0)}, kMiB, 1, 1},
      {"down or without burn right is passed over", {Out(0), Up(1)}, kMiB, 2, 1},
      {"none takes images", {Out(0), Out(0)}, kMiB, 2, std::nullopt},
      {"too little room is passed over", {Up(0, kMiB - 1), Up(1, 10 * kMiB)}, kMiB, 2, 1},
      {"room exactly the image size suffices", {Up(0, kMiB)}, kMiB, 2, 0},
      {"room not reported counts as enough", {Up(0, std::nullopt)}, 100 * kMiB, 2, 0},
      {"no room anywhere", {Up(0, kMiB), Up(0, 0)}, 2 * kMiB, 2, std::nullopt},
      {"no servers", {}, kMiB, 2, std::nullopt},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(ChooseServer(c.servers, c.image, c.limit), c.chosen);
  }
}

// Keeps the order of the assignments, so the comparison also checks which image was placed first.
std::vector<std::pair<size_t, size_t>> Pairs(const std::vector<Assignment>& a) {
  std::vector<std::pair<size_t, size_t>> out;
  for (const Assignment& x : a) out.emplace_back(x.image, x.server);
  return out;
}

TEST(Scheduler, HandsOutTheQueueInArrivalOrderOneImagePerServer) {
  struct Case {
    const char* name;
    std::vector<uint64_t> queue;
    std::vector<ServerLoad> servers;
    int limit;
    std::vector<std::pair<size_t, size_t>> expected;  // (image, server)
  };
  // Image numbers are queue positions, even when an earlier image is skipped: the 50 MiB image 0
  // fits on neither 10 MiB server, so images 1 and 2 go to servers 0 and 1. With Up(1), Up(0),
  // Up(0) the idle servers 1 and 2 are served first, then server 0.
  const Case cases[] = {
      {"one image per server in a round (its upload): the rest wait",
       {kMiB, kMiB, kMiB, kMiB, kMiB},
       {Up(0), Up(0)},
       2,
       {{0, 0}, {1, 1}}},
      {"a busy server gets its share later",
       {kMiB, kMiB, kMiB},
       {Up(1), Up(0), Up(0)},
       2,
       {{0, 1}, {1, 2}, {2, 0}}},
      {"a down server gets none", {kMiB, kMiB, kMiB}, {Out(), Up(0)}, 2, {{0, 1}}},
      {"the room each image uses counts for the next",
       {3 * kMiB, 3 * kMiB},
       {Up(0, 5 * kMiB), Up(1, 5 * kMiB)},
       2,
       {{0, 0}, {1, 1}}},
      {"an image too large for all lets smaller ones pass",
       {50 * kMiB, kMiB, kMiB},
       {Up(0, 10 * kMiB), Up(0, 10 * kMiB)},
       2,
       {{1, 0}, {2, 1}}},
      {"nothing when every server is full", {kMiB}, {Up(1)}, 1, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(Pairs(Schedule(c.queue, c.servers, c.limit)), c.expected);
  }
}

}  // namespace
}  // namespace tavonet::fleet
