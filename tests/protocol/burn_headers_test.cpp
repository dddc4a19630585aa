// SPDX-License-Identifier: MIT
// The burn header record: name matching, value trimming, flags, numbers, and byte-exact parsing
// of any block (NULs, no line end, split anywhere).
#include "protocol/burn_headers.h"

#include <string>

#include <gtest/gtest.h>

namespace tavonet::protocol {
namespace {

using F = BurnHeaders;

void Parse(BurnHeaders& headers, const std::string& block) {
  ASSERT_TRUE(headers.ParseHeaderBlock(block.data(), block.data() + block.size()));
}

TEST(BurnHeaders, NamesFillTheirFields) {
  struct Case {
    const char* line;
    F::Field field;
    const char* value;
  };
  const Case cases[] = {
      {"JOBID: 12", F::kJobId, "12"},
      {"tn_ext_job_id: 13", F::kJobId, "13"},
      {"accept: x", F::kAccept, "x"},
      {"Accept-Charset: utf-8", F::kAcceptCharset, "utf-8"},
      {"content-length: 5", F::kContentLength, "5"},
      {"CONTENT-MD5: abc", F::kContentMd5, "abc"},
      {"WWW-Authenticate: Digest realm=\"a\"", F::kWwwAuthenticate, "Digest realm=\"a\""},
      {"tn_ext_label_reply: LABEL_ADDED", F::kLabelReply, "LABEL_ADDED"},
      {"label-reply: WRONG_LABEL_ID", F::kLabelReply, "WRONG_LABEL_ID"},
      {"tn_ext_srv_description: Burner in room 2", F::kServerDescription, "Burner in room 2"},
      {"tn_ext_appr_img_size: 1F", F::kApproxImageSize, "1F"},
      {"OffSet: 9", F::kOffset, "9"},
      {"te: trailers", F::kTe, "trailers"},
      {"trailer: x", F::kTrailer, "x"},
      {"value:   spaced   \r", F::kContentLength, ""},  // no such name
      {"server:\t tab is white space", F::kServer, "tab is white space"},
      {"tn_ext_label_reply:\tLABEL_ADDED\t", F::kLabelReply, "LABEL_ADDED"},
      {"date:    trimmed  ", F::kDate, "trimmed"},
      {"via: <not set>", F::kVia, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.line);
    BurnHeaders headers;
    Parse(headers, c.line);
    EXPECT_EQ(headers.Get(c.field), c.value);
  }
}

TEST(BurnHeaders, RepeatedFieldsKeepTheLastValueButEveryChallenge) {
  struct Case {
    const char* name;
    const char* block;
    F::Field field;
    const char* value;
  };
  const Case cases[] = {
      {"last wins", "date: one\r\ndate: two", F::kDate, "two"},
      {"challenges joined", "WWW-Authenticate: Digest nonce=\"n\"\r\nWWW-Authenticate: Basic realm=\"r\"",
       F::kWwwAuthenticate, "Digest nonce=\"n\", Basic realm=\"r\""},
      {"empty line adds nothing", "www-authenticate: A\r\nwww-authenticate:\r\nwww-authenticate: B",
       F::kWwwAuthenticate, "A, B"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    BurnHeaders headers;
    Parse(headers, c.block);
    EXPECT_EQ(headers.Get(c.field), c.value);
  }
}

TEST(BurnHeaders, AgeHasNoName) {
  BurnHeaders headers;
  Parse(headers, "age: 5\r\nallow: GET");
  EXPECT_EQ(headers.Get(F::kAge), "");
  EXPECT_EQ(headers.Get(F::kAllow), "GET");
}

// A fact is present when the reply carried it, in either of its forms, and absent otherwise:
// one optional value, no flag beside a copy.
TEST(BurnHeaders, FactsArePresentOnlyWhenCarried) {
  BurnHeaders headers;
  EXPECT_EQ(headers.JobStatus(), std::nullopt);
  EXPECT_EQ(headers.ServerLocation(), std::nullopt);
  Parse(headers, "JobStatus: 3\r\nburn-right: 1");
  EXPECT_EQ(headers.JobStatus(), 3);
  EXPECT_EQ(headers.BurnRight(), 1);
  EXPECT_EQ(headers.ServerStatus(), std::nullopt);
  Parse(headers,
        "tn_ext_job_status: 4\r\ntn_ext_burn_right: 0\r\ntn_ext_server_status: 2\r\n"
        "tn_ext_srv_location: Lab\r\ntn_ext_srv_description: D\r\ntn_ext_srv_version: 1.2\r\n"
        "tn_ext_recorder_speed: 48\r\ntn_ext_free_disk_space: 100\r\ntn_ext_job_id:");
  EXPECT_EQ(headers.JobStatus(), 4);
  EXPECT_EQ(headers.BurnRight(), 0);
  EXPECT_EQ(headers.ServerStatus(), 2);
  EXPECT_EQ(headers.ServerLocation(), "Lab");
  EXPECT_EQ(headers.ServerDescription(), "D");
  EXPECT_EQ(headers.ServerVersion(), "1.2");
  EXPECT_EQ(headers.RecorderSpeed(), "48");
  EXPECT_EQ(headers.FreeDiskSpace(), "100");
  // A line with an empty value: the text is there and empty, the number is not.
  EXPECT_EQ(headers.Find(F::kJobId), "");
  EXPECT_EQ(headers.JobId(), std::nullopt);
  headers.Reset();
  EXPECT_EQ(headers.JobStatus(), std::nullopt);
  EXPECT_EQ(headers.ServerLocation(), std::nullopt);
  EXPECT_EQ(headers.Get(F::kServerLocation), "");
}

TEST(BurnHeaders, NumbersClampAndDefault) {
  struct Case {
    const char* value;
    int expected;
  };
  const Case cases[] = {
      {"12", 12},          {"12abc", 12},        {"abc", 0},
      {"-7", -7},          {"+8", 8},            {"99999999999999", INT32_MAX},
      {"-99999999999", INT32_MIN}, {"999999999999999999999999999", INT32_MAX},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.value);
    BurnHeaders headers;
    Parse(headers, std::string("tn_ext_job_id: ") + c.value);
    EXPECT_EQ(headers.JobId(), c.expected);
  }
  BurnHeaders headers;
  Parse(headers, "tn_ext_job_id: <not set>");
  EXPECT_EQ(headers.JobId(), std::nullopt);
  EXPECT_EQ(BurnHeaders::DecimalPrefix("99999999999999999999999"), INT64_MAX);
  EXPECT_EQ(BurnHeaders::DecimalPrefix("-99999999999999999999999"), INT64_MIN);
  EXPECT_EQ(BurnHeaders::DecimalPrefix("-9223372036854775808"), INT64_MIN);
}

TEST(BurnHeaders, LaterLineWinsAndLengthsAreRead) {
  BurnHeaders headers;
  Parse(headers, "tn_ext_job_id: 1\r\ntn_ext_job_id: 2\r\nLength: 77\r\ntn_ext_offset: 5");
  EXPECT_EQ(headers.JobId(), 2);
  EXPECT_EQ(headers.Length(), 77);
  EXPECT_EQ(headers.Offset(), 5);
  EXPECT_FALSE(headers.ParseHeaderBlock("x", "x"));
}

TEST(BurnHeaders, AnyBytesParseWithinTheRange) {
  // NULs are data, lines may end in LF only, junk before the first name is skipped, and the
  // parser never reads past the end it was given. A first line that starts with white space
  // continues no field and is no field (RFC 9112 2.2).
  const char raw[] = "\r\n\x01\x02tn_ext_job_id: 4\0 2\nX\0Y: z\n\n\r\nserver: a\0b\r\ncontent-length: 9";
  const std::string block(raw, sizeof raw - 1);
  BurnHeaders headers;
  Parse(headers, block);
  EXPECT_EQ(headers.JobId(), 4);
  BurnHeaders indented;
  Parse(indented, "\t tn_ext_job_id: 4\r\nserver: a");
  EXPECT_EQ(indented.JobId(), std::nullopt);
  EXPECT_EQ(indented.Get(F::kServer), "a");
  EXPECT_EQ(headers.Get(F::kServer), std::string("a\0b", 3));
  EXPECT_EQ(headers.Get(F::kContentLength), "9");
  const std::string cut = "server: abcdef";
  BurnHeaders partial;
  ASSERT_TRUE(partial.ParseHeaderBlock(cut.data(), cut.data() + 11));
  EXPECT_EQ(partial.Get(F::kServer), "abc");
}

TEST(BurnHeaders, SplitAtEveryOffsetKeepsValues) {
  // Two header blocks in a row (as two replies): the record holds what the second one set,
  // and a value cut by the split is what its own part held.
  const std::string block = "tn_ext_job_id: 31\r\ntn_ext_server_status: 2\r\ncontent-length: 10";
  for (size_t split = 1; split < block.size(); ++split) {
    SCOPED_TRACE(split);
    BurnHeaders headers;
    headers.ParseHeaderBlock(block.data(), block.data() + split);
    headers.Reset();
    headers.ParseHeaderBlock(block.data() + split, block.data() + block.size());
    EXPECT_EQ(headers.Get(F::kContentLength), split <= block.find("content-length") ? "10" : "");
  }
}

}  // namespace
}  // namespace tavonet::protocol
