// SPDX-License-Identifier: MIT
// The error table: the rows the client names, running numbers, unique codes and lookups.
#include "http/error_codes.h"

#include <cstring>
#include <set>

#include <gtest/gtest.h>

namespace tavonet::http {
namespace {

// Checks the HTTP error table from three sides. Named rows are looked up by index through
// GetErrorCode, the whole table is walked through the pointer and count that ErrorTable returns,
// and MessageOf is asked for the text of given codes. An index leads to a code and a code to a
// message, so the walk also checks that MessageOf comes back to the text of the row the code was
// taken from.
TEST(ErrorTable, ClientRowsHaveTheirCodes) {
  const struct {
    ErrorIndex index;
    uint32_t code;
  } rows[] = {
      {ErrorIndex::kNoFailure, 0x00000000},        {ErrorIndex::kHeaderDecode, 0x00200001},
      {ErrorIndex::kServerNameMissing, 0x10000001}, {ErrorIndex::kNotConnected, 0x10000002},
      {ErrorIndex::kBadUrl, 0x10000003},           {ErrorIndex::kDigestBuildFailed, 0x10000004},
      {ErrorIndex::kChunkedOnlyForPut, 0x10000005}, {ErrorIndex::kApproxLengthOnlyChunked, 0x1000000B},
      {ErrorIndex::kServerUnreachable, 0x10100001}, {ErrorIndex::kSendFailed, 0x10100002},
      {ErrorIndex::kReceiveFailed, 0x10100003},    {ErrorIndex::kConnectionLost, 0x10100004},
      {ErrorIndex::kNameNotResolved, 0x10100005},  {ErrorIndex::kReplyLineCorrupt, 0x10200001},
      {ErrorIndex::kReplyVersion, 0x10200002},     {ErrorIndex::kReplyHeader, 0x10200003},
      {ErrorIndex::kUnsupportedMethod, 0x10200004}, {ErrorIndex::kUnsupportedVersion, 0x10200005},
      {ErrorIndex::kTargetMissing, 0x10200006},    {ErrorIndex::kChunkedNeedsHttp11, 0x10200007},
      {ErrorIndex::kMediaTypeUnsupported, 0x10200008}, {ErrorIndex::kNoAuthScheme, 0x10200009},
      {ErrorIndex::kChallengeRejected, 0x1020000A}, {ErrorIndex::kNoContentLength, 0x1020000B},
      {ErrorIndex::kFileTypeUnsupported, 0x1020000C}, {ErrorIndex::kFileWriteFailed, 0x10300005},
      {ErrorIndex::kReplyHeadTooLong, 0x1020000D}, {ErrorIndex::kContentLengthsDiffer, 0x1020000E},
      {ErrorIndex::kDigestAlgorithmUnsupported, 0x1020000F},
      {ErrorIndex::kDigestQopUnsupported, 0x10200010}, {ErrorIndex::kUnknownFailure, 0xFFFFFFFF},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(static_cast<uint32_t>(row.index));
    EXPECT_EQ(GetErrorCode(row.index), row.code);
  }
}

TEST(ErrorTable, WholeTableIsConsistent) {
  uint32_t count = 0;
  const ErrorRow* table = ErrorTable(&count);
  // The count has to hold before the test goes on: the checks after the loop read table[count -
  // 1], and with a count of 0 that unsigned index would wrap.
  ASSERT_EQ(count, 141u);
  std::set<uint32_t> codes;
  for (uint32_t i = 0; i < count; ++i) {
    SCOPED_TRACE(i);
    ASSERT_NE(table[i].message, nullptr);
    EXPECT_GT(std::strlen(table[i].message), 0u);
    // insert returns false in second for a code already seen. Codes must be unique because
    // MessageOf gets nothing but the code to find a text by.
    EXPECT_TRUE(codes.insert(table[i].code).second) << "duplicate code";
    // Rows 0 to 139 carry the numbers 1 to 140. The last row is left out because its number jumps
    // to 4079.
    if (i + 1 < count) {
      EXPECT_EQ(table[i].number, i + 1);
    }
    EXPECT_STREQ(MessageOf(table[i].code), table[i].message);
  }
  EXPECT_EQ(table[count - 1].code, 0xFFFFFFFFu);
  EXPECT_EQ(table[count - 1].number, 4079u);
  EXPECT_STREQ(MessageOf(0x12345678), "Unknown failure.");
  // An index one past the last row gives the same code as the unknown failure in that last row.
  EXPECT_EQ(GetErrorCode(count), 0xFFFFFFFFu);
}

TEST(ErrorTable, MessagesByteForByte) {
  EXPECT_STREQ(MessageOf(0), "No failure occured during the last operation.");
  EXPECT_STREQ(MessageOf(0x10000003),
               "The URL for this request is not correct. Use the following scheme "
               "http://servername:port/URI.");
  // \xB4 is one byte; the escape stops at the t, which is no hex digit. The same accent in UTF-8
  // takes two bytes and would not compare equal.
  EXPECT_STREQ(MessageOf(0x20700008), "Server can\xB4t start!.");
  EXPECT_STREQ(MessageOf(0x60000001),
               "Scheduler can\xB4t stop the Scheduling thread because it\xB4s already stopped.");
  EXPECT_STREQ(MessageOf(0x20200007), "Transfer encoding method used by client is not supported");
  EXPECT_STREQ(MessageOf(0x80000206),
               "Queue Management detected data inconsistency about the recorders!");
}

}  // namespace
}  // namespace tavonet::http
