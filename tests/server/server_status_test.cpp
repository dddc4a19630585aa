// SPDX-License-Identifier: MIT
// ServerStatus and its flag word filled from parsed reply header blocks.
#include "server/server_status.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <optional>
#include <string>

#include "protocol/burn_headers.h"

namespace tavonet::server {
namespace {

// Parses a raw header block given as a begin and end pointer. An empty block skips the parser and
// yields a record without any fields.
protocol::BurnHeaders Parse(const std::string& block) {
  protocol::BurnHeaders headers;
  if (!block.empty()) headers.ParseHeaderBlock(block.data(), block.data() + block.size());
  return headers;
}

// Runs one object through a full reply, a reply without extension headers and a null record. A
// reply replaces all facts instead of merging with the earlier ones, while null leaves them
// untouched.
TEST(ServerStatus, TakesEveryExtensionHeaderAndResetsWhatALaterReplyLacks) {
  ServerStatus status;
  const protocol::BurnHeaders full = Parse(
      "tn_ext_srv_location: Room 4\r\n"
      "tn_ext_srv_description: Disc robot\r\n"
      "tn_ext_server_status: 2048\r\n"
      "tn_ext_burn_right: 0\r\n"
      "tn_ext_job_status: 3\r\n"
      "tn_ext_recorder_speed: 48\r\n"
      "tn_ext_srv_version: v1.2.30.400\r\n"
      "tn_ext_free_disk_space: 4096\r\n");
  status.UpdateFromReply(&full);
  EXPECT_EQ(status.Location(), "Room 4");
  EXPECT_EQ(status.Description(), "Disc robot");
  // The header's decimal 2048 is 0x800, which is bit 11 alone.
  EXPECT_EQ(status.Flags(), 0x800u);
  EXPECT_EQ(status.BurnRight(), 0);
  EXPECT_EQ(status.JobStatus(), 3);
  EXPECT_EQ(status.RecorderSpeed(), 48);
  EXPECT_EQ(status.Version(), "v1.2.30.400");
  EXPECT_EQ(status.FreeDiskSpace(), 4096);

  // A reply with none of them: every fact absent.
  const protocol::BurnHeaders none = Parse("Server: x\r\n");
  status.UpdateFromReply(&none);
  EXPECT_EQ(status.Location(), std::nullopt);
  EXPECT_EQ(status.Description(), std::nullopt);
  EXPECT_EQ(status.Flags(), std::nullopt);
  // Bit 11 was set by the first reply. With the flag word absent it reads as false and not as its
  // old value.
  EXPECT_FALSE(status.TestFlag(11));
  EXPECT_EQ(status.BurnRight(), std::nullopt);
  EXPECT_EQ(status.JobStatus(), std::nullopt);
  EXPECT_EQ(status.RecorderSpeed(), std::nullopt);
  EXPECT_EQ(status.Version(), std::nullopt);
  EXPECT_EQ(status.FreeDiskSpace(), std::nullopt);

  // No record at all changes nothing.
  status.UpdateFromReply(&full);
  // The full reply was applied again just before, so there are values that a null record could
  // wrongly clear.
  status.UpdateFromReply(nullptr);
  EXPECT_EQ(status.BurnRight(), 0);
  EXPECT_EQ(status.Flags(), 0x800u);
}

// Absent and 0 are different results here: an empty burn right is absent, but one without digits
// reads 0. Free disk space that is no number or too large is also 0.
TEST(ServerStatus, NumbersFromHeaderTexts) {
  using Int = std::optional<int>;
  using Word = std::optional<uint64_t>;
  const Int none;
  struct Case {
    const char* name;
    const char* block;
    Int burnRight;
    // 64 bits wide, so the sign of a negative status reaches the upper half: -2 becomes
    // 0xFFFFFFFFFFFFFFFE.
    Word flags;
    Int jobStatus;
    Int recorderSpeed;
    Int freeDiskSpace;
  };
  // 4294967296 is 2 to the power of 32, whose low 32 bits are all zero. Cut down to an int it
  // would read as burn right 0, the value that grants a login, so it must count as absent.
  const Case cases[] = {
      {"bit 11 alone", "tn_ext_server_status: 2048\r\n", none, 0x800u, none, none, none},
      {"negative fills the high word", "tn_ext_server_status: -2\r\n", none,
       0xFFFFFFFFFFFFFFFEull, none, none, none},
      {"server status beyond int is a word without flags",
       "tn_ext_server_status: 99999999999\r\n", none, 0u, none, none, none},
      {"burn right beyond int counts as absent", "tn_ext_burn_right: 4294967296\r\n", none, {},
       none, none, none},
      {"short burn right form", "burn-right: 4\r\n", 4, {}, none, none, none},
      {"short job status form", "JobStatus: 7\r\n", none, {}, 7, none, none},
      {"non-numeric free disk space", "tn_ext_free_disk_space: lots\r\n", none, {}, none, none,
       0},
      {"free disk space beyond int", "tn_ext_free_disk_space: 12345678901234\r\n", none, {}, none,
       none, 0},
      {"numeric prefix", "tn_ext_recorder_speed: 52x\r\ntn_ext_free_disk_space: -3\r\n", none,
       {}, none, 52, -3},
      {"empty value", "tn_ext_burn_right:\r\n", none, {}, none, none, none},
      {"burn right without digits reads 0", "tn_ext_burn_right: x\r\n", 0, {}, none, none, none},
      {"job status sign alone reads 0", "JobStatus: -\r\n", none, {}, 0, none, none},
      {"vertical tab before the digits", "tn_ext_burn_right:\v4\r\n", 4, {}, none, none, none},
      {"smallest int", "tn_ext_job_status: -2147483648\r\n", none, {}, INT32_MIN, none, none},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // A new object for each case, so no fact comes from the case before.
    ServerStatus status;
    const protocol::BurnHeaders headers = Parse(c.block);
    status.UpdateFromReply(&headers);
    EXPECT_EQ(status.BurnRight(), c.burnRight);
    // Comparing optionals tells an absent word from one that is 0, which the oversized status
    // relies on.
    EXPECT_EQ(status.Flags(), c.flags);
    EXPECT_EQ(status.JobStatus(), c.jobStatus);
    EXPECT_EQ(status.RecorderSpeed(), c.recorderSpeed);
    EXPECT_EQ(status.FreeDiskSpace(), c.freeDiskSpace);
  }
}

TEST(ServerStatus, TestFlagReadsOneBitOfTheWord) {
  ServerStatus status;
  EXPECT_FALSE(status.TestFlag(1));  // no reply yet
  const protocol::BurnHeaders headers = Parse("tn_ext_server_status: -2\r\n");
  status.UpdateFromReply(&headers);
  // In -2 every bit but bit 0 is set, so 1, 19 and 63 read true. The positions 64 and -1 lie
  // outside the word and must read false instead of wrapping round to a bit that is set.
  const struct {
    int bit;
    bool set;
  } cases[] = {{0, false}, {1, true}, {19, true}, {63, true}, {64, false}, {-1, false}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.bit);
    EXPECT_EQ(status.TestFlag(c.bit), c.set);
  }
}

}  // namespace
}  // namespace tavonet::server
