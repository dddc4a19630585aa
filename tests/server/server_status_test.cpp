// ServerStatus and its flag word filled from parsed reply header blocks.
#include "server/server_status.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>

#include "protocol/burn_headers.h"

namespace tavonet::server {
namespace {

protocol::BurnHeaders Parse(const std::string& block) {
  protocol::BurnHeaders headers;
  if (!block.empty()) headers.ParseHeaderBlock(block.data(), block.data() + block.size());
  return headers;
}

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
  EXPECT_EQ(status.Flags(), 0x800u);
  EXPECT_EQ(status.BurnRight(), 0);
  EXPECT_EQ(status.JobStatus(), 3);
  EXPECT_EQ(status.RecorderSpeed(), 48);
  EXPECT_EQ(status.Version(), "v1.2.30.400");
  EXPECT_EQ(status.FreeDiskSpace(), 4096);
  EXPECT_TRUE(status.HasServerStatus() && status.HasLocation() && status.HasDescription() &&
              status.HasVersion() && status.HasRecorderSpeed() && status.HasFreeDiskSpace() &&
              status.HasJobStatus() && status.HasBurnRight());

  // A reply with none of them: every field back to its absent form.
  const protocol::BurnHeaders none = Parse("Server: x\r\n");
  status.UpdateFromReply(&none);
  EXPECT_EQ(status.Location(), "");
  EXPECT_EQ(status.Description(), "");
  EXPECT_EQ(status.Flags(), 0u);
  EXPECT_EQ(status.BurnRight(), kBurnRightAbsent);
  EXPECT_EQ(status.JobStatus(), -1);
  EXPECT_EQ(status.RecorderSpeed(), 0);
  EXPECT_EQ(status.Version(), "");
  EXPECT_EQ(status.FreeDiskSpace(), 0);
  EXPECT_FALSE(status.HasServerStatus() || status.HasLocation() || status.HasDescription() ||
               status.HasVersion() || status.HasRecorderSpeed() || status.HasFreeDiskSpace() ||
               status.HasJobStatus() || status.HasBurnRight());

  // No record at all changes nothing.
  status.UpdateFromReply(&full);
  status.UpdateFromReply(nullptr);
  EXPECT_EQ(status.BurnRight(), 0);
  EXPECT_EQ(status.Flags(), 0x800u);
}

TEST(ServerStatus, NumbersFromHeaderTexts) {
  struct Case {
    const char* name;
    const char* block;
    int burnRight;
    uint64_t flags;
    int jobStatus;
    int recorderSpeed;
    int freeDiskSpace;
    bool hasFreeDiskSpace;
  };
  const Case cases[] = {
      {"bit 11 alone", "tn_ext_server_status: 2048\r\n", 11, 0x800u, -1, 0, 0, false},
      {"negative fills the high word", "tn_ext_server_status: -2\r\n", 11,
       0xFFFFFFFFFFFFFFFEull, -1, 0, 0, false},
      {"server status beyond int counts as absent",
       "tn_ext_server_status: 99999999999\r\n", 11, 0, -1, 0, 0, false},
      {"burn right beyond int counts as absent", "tn_ext_burn_right: 4294967296\r\n", 11, 0, -1,
       0, 0, false},
      {"short burn right form fills the value", "burn-right: 4\r\n", 4, 0, -1, 0, 0, false},
      {"short job status form", "JobStatus: 7\r\n", 11, 0, 7, 0, 0, false},
      {"non-numeric free disk space", "tn_ext_free_disk_space: lots\r\n", 11, 0, -1, 0, 0, true},
      {"free disk space beyond int", "tn_ext_free_disk_space: 12345678901234\r\n", 11, 0, -1, 0,
       0, true},
      {"numeric prefix", "tn_ext_recorder_speed: 52x\r\ntn_ext_free_disk_space: -3\r\n", 11, 0,
       -1, 52, -3, true},
      {"empty value", "tn_ext_burn_right:\r\n", 11, 0, -1, 0, 0, false},
      {"burn right without digits reads 0", "tn_ext_burn_right: x\r\n", 0, 0, -1, 0, 0, false},
      {"job status sign alone reads 0", "JobStatus: -\r\n", 11, 0, 0, 0, 0, false},
      {"vertical tab before the digits", "tn_ext_burn_right:\v4\r\n", 4, 0, -1, 0, 0, false},
      {"smallest int", "tn_ext_job_status: -2147483648\r\n", 11, 0, INT32_MIN, 0, 0, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ServerStatus status;
    const protocol::BurnHeaders headers = Parse(c.block);
    status.UpdateFromReply(&headers);
    EXPECT_EQ(status.BurnRight(), c.burnRight);
    EXPECT_EQ(status.Flags(), c.flags);
    EXPECT_EQ(status.JobStatus(), c.jobStatus);
    EXPECT_EQ(status.RecorderSpeed(), c.recorderSpeed);
    EXPECT_EQ(status.FreeDiskSpace(), c.freeDiskSpace);
    EXPECT_EQ(status.HasFreeDiskSpace(), c.hasFreeDiskSpace);
  }
}

TEST(ServerStatus, TestFlagReadsOneBitOfTheWord) {
  ServerStatus status;
  EXPECT_FALSE(status.TestFlag(1));  // no reply yet
  const protocol::BurnHeaders headers = Parse("tn_ext_server_status: -2\r\n");
  status.UpdateFromReply(&headers);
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
