// SPDX-License-Identifier: MIT
// ParseReplyHead over byte ranges: every head fed whole, one byte at a time and split at every
// offset ends with one verdict; what fills the header record; the status table.
#include "http/reply_parser.h"

#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "http/header_fields.h"
#include "job_id_field.h"

namespace tavonet::http {
namespace {

// A byte string from a literal that may hold NULs.
template <size_t N>
std::string Bytes(const char (&text)[N]) {
  return std::string(text, N - 1);
}

struct Verdict {
  ptrdiff_t result = 0;
  ErrorIndex error = ErrorIndex::kNoFailure;
  int statusIndex = kStatusIndexOther;
  int32_t version = kHttpNone;
};

// Parses the first `length` bytes from a heap copy of exactly that size (a sanitizer then sees
// any read past it). The framing-only parse must agree.
Verdict Parse(const std::string& bytes, size_t length, HeaderFields* headers) {
  std::unique_ptr<char[]> copy(new char[length == 0 ? 1 : length]);
  std::memcpy(copy.get(), bytes.data(), length);
  ReplyHead head;
  Verdict v;
  v.result = ParseReplyHead(copy.get(), copy.get() + length, head, headers);
  v.error = head.error;
  v.statusIndex = head.statusIndex;
  v.version = head.version;
  ReplyHead framed;
  EXPECT_EQ(ParseReplyHead(copy.get(), copy.get() + length, framed, nullptr), v.result);
  EXPECT_EQ(framed.error, v.error);
  return v;
}

// What a receiver sees when the bytes arrive in pieces of these sizes and it parses from the
// start after each one, stopping at the first verdict that is not kReplyIncomplete.
Verdict Feed(const std::string& bytes, const std::vector<size_t>& pieces) {
  size_t have = 0;
  Verdict v = Parse(bytes, 0, nullptr);
  for (size_t piece : pieces) {
    have += piece;
    v = Parse(bytes, have, nullptr);
    if (v.result != kReplyIncomplete) break;
  }
  return v;
}

void ExpectVerdict(const Verdict& got, const Verdict& want) {
  EXPECT_EQ(got.result, want.result);
  EXPECT_EQ(got.error, want.error);
  EXPECT_EQ(got.statusIndex, want.statusIndex);
  EXPECT_EQ(got.version, want.version);
}

constexpr ptrdiff_t kHead = 0;  // a complete head: the body follows it

TEST(ParseReplyHead, WholeByteByByteAndSplitAtEveryOffset) {
  struct Case {
    const char* name;
    std::string bytes;
    ptrdiff_t verdict;  // kHead, kReplyIncomplete or kReplyRefused
    ErrorIndex error;
    int statusIndex;    // checked once the status line is accepted
    int32_t version;
    std::string body;   // the bytes after a complete head
  };
  const ErrorIndex kOk = ErrorIndex::kNoFailure;
  const ErrorIndex kLine = ErrorIndex::kReplyLineCorrupt;
  const ErrorIndex kVersion = ErrorIndex::kReplyVersion;
  const ErrorIndex kHeader = ErrorIndex::kReplyHeader;
  const int kNone = kStatusIndexOther;
  const Case cases[] = {
      {"200", "HTTP/1.1 200 OK\r\nA: b\r\n\r\n", kHead, kOk, 2, kHttp11, ""},
      {"201 under 1.0", "HTTP/1.0 201 Created\r\nA: b\r\n\r\n", kHead, kOk, 3, kHttp10, ""},
      {"207 not in the table", "HTTP/1.1 207 Multi\r\nA: b\r\n\r\n", kHead, kOk, kNone, kHttp11,
       ""},
      {"lone CR ends the line", "HTTP/1.1 200 OK\rA: b\r\n\r\n", kHead, kOk, 2, kHttp11, ""},
      {"lone CR after a 404", "HTTP/1.1 404 Not Found\rA: b\r\n\r\n", kHead, kOk, 19, kHttp11,
       ""},
      {"NUL in the reason", Bytes("HTTP/1.1 200 O\0K\r\nA: b\r\n\r\n"), kHead, kOk, 2, kHttp11,
       ""},
      {"blanks before the code", "HTTP/1.1    204 x\r\nA: b\r\n\r\n", kHead, kOk, 6, kHttp11, ""},
      {"numbers as scanf reads them", "HTTP/ +1.\v1\t+200 OK\r\nA: b\r\n\r\n", kHead, kOk, 2,
       kHttp11, ""},
      {"minor version below 0", "HTTP/1.-1 200 OK\r\nA: b\r\n\r\n", kHead, kOk, 2, kHttpNone, ""},
      {"404 with an empty reason", "HTTP/1.1 404 \r\nA: b\r\n\r\n", kHead, kOk, 19, kHttp11, ""},
      {"body after the blank line", "HTTP/1.1 200 OK\r\nA: b\r\n\r\nbody", kHead, kOk, 2, kHttp11,
       "body"},
      {"binary body", Bytes("HTTP/1.1 200 OK\r\nA: b\r\n\r\n\0\1\2"), kHead, kOk, 2, kHttp11,
       std::string("\0\1\2", 3)},
      {"the first blank line ends the head", "HTTP/1.1 200 OK\r\nA: b\r\n\r\nx\r\n\r\ny", kHead,
       kOk, 2, kHttp11, "x\r\n\r\ny"},
      // RFC 9112 2.2: a bare LF ends a line as CRLF does.
      {"bare LF line ends", "HTTP/1.1 200 OK\nA: b\n\nbody", kHead, kOk, 2, kHttp11, "body"},
      {"CRLF lines, a bare LF blank line", "HTTP/1.1 200 OK\r\nA: b\r\n\nbody", kHead, kOk, 2,
       kHttp11, "body"},
      {"bare LF lines, a CRLF blank line", "HTTP/1.1 404 Not Found\nA: b\n\r\nbody", kHead, kOk,
       19, kHttp11, "body"},
      {"a folded line is no blank line", "HTTP/1.1 200 OK\r\nA: b\r\n c\r\n\r\n", kHead, kOk, 2,
       kHttp11, ""},

      {"HTTP/2.0", "HTTP/2.0 200 OK\r\nA: b\r\n\r\n", kReplyRefused, kVersion, kNone, kHttpNone,
       ""},
      {"HTTP/1.2", "HTTP/1.2 200 OK\r\nA: b\r\n\r\n", kReplyRefused, kVersion, kNone, kHttpNone,
       ""},
      {"minor digits run into the code", "HTTP/1.1200 OK\r\nA: b\r\n\r\n", kReplyRefused,
       kLine, kNone, kHttpNone, ""},
      {"code 99", "HTTP/1.1 99 X\r\nA: b\r\n\r\n", kReplyRefused, kVersion, kNone, kHttpNone, ""},
      {"code 506", "HTTP/1.1 506 X\r\nA: b\r\n\r\n", kReplyRefused, kVersion, kNone, kHttpNone,
       ""},
      {"negative code", "HTTP/1.1 -200 X\r\nA: b\r\n\r\n", kReplyRefused, kVersion, kNone,
       kHttpNone, ""},
      {"code overflows", "HTTP/1.1 99999999999999999999 X\r\nA: b\r\n\r\n", kReplyRefused,
       kVersion, kNone, kHttpNone, ""},
      {"not HTTP", "HTTX/1.1 200 OK\r\nA: b\r\n\r\n", kReplyRefused, kLine, kNone, kHttpNone, ""},
      {"lower-case name", "http/1.1 200 OK\r\nA: b\r\n\r\n", kReplyRefused, kLine, kNone,
       kHttpNone, ""},
      {"space before the dot", "HTTP/1 .1 200 OK\r\nA: b\r\n\r\n", kReplyRefused, kLine, kNone,
       kHttpNone, ""},
      {"no code", "HTTP/1.1 OK\r\nA: b\r\n\r\n", kReplyRefused, kLine, kNone, kHttpNone, ""},
      {"binary bytes", Bytes("\x16\x03\x01\x00\xa5\0\r\n\r\n"), kReplyRefused, kLine, kNone,
       kHttpNone, ""},
      {"404 without reason", "HTTP/1.1 404\r\nA: b\r\n\r\n", kReplyRefused, kHeader, kNone,
       kHttpNone, ""},
      {"404 with a tab before the reason", "HTTP/1.1 404\tNotFound\r\nA: b\r\n\r\n",
       kReplyRefused, kHeader, kNone, kHttpNone, ""},
      {"blank line right after the status line", "HTTP/1.1 200 OK\r\n\r\n\r\n", kReplyRefused,
       kHeader, 2, kHttp11, ""},
      {"blank line after a lone CR", "HTTP/1.1 200 OK\r\r\n\r\n", kReplyRefused, kHeader, 2,
       kHttp11, ""},
      {"bare LF blank line right after the status line", "HTTP/1.1 200 OK\n\n\n", kReplyRefused,
       kHeader, 2, kHttp11, ""},

      {"nothing", "", kReplyIncomplete, ErrorIndex::kConnectionLost, kNone, kHttpNone, ""},
      {"no line end", "HTTP/1.1 200 OK", kReplyIncomplete, kLine, kNone, kHttpNone, ""},
      {"CR of the status line last", "HTTP/1.1 200 OK\r", kReplyIncomplete, kHeader, 2, kHttp11,
       ""},
      {"no blank line", "HTTP/1.1 200 OK\r\nA: b\r\n", kReplyIncomplete, kHeader, 2, kHttp11, ""},
      {"bare LF lines, no blank line", "HTTP/1.1 200 OK\nA: b\n", kReplyIncomplete, kHeader, 2,
       kHttp11, ""},
      // A header line may still follow: the blank line must come after one.
      {"status line and a blank line", "HTTP/1.1 200 OK\r\n\r\n", kReplyIncomplete, kHeader, 2,
       kHttp11, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Verdict want;
    want.result = c.verdict == kHead ? static_cast<ptrdiff_t>(c.bytes.size() - c.body.size())
                                     : c.verdict;
    want.error = c.error;
    want.statusIndex = c.statusIndex;
    want.version = c.version;
    {
      SCOPED_TRACE("whole");
      ExpectVerdict(Feed(c.bytes, {c.bytes.size()}), want);
    }
    {
      SCOPED_TRACE("one byte at a time");
      ExpectVerdict(Feed(c.bytes, std::vector<size_t>(c.bytes.size(), 1)), want);
    }
    for (size_t split = 1; split < c.bytes.size(); ++split) {
      SCOPED_TRACE(split);
      ExpectVerdict(Feed(c.bytes, {split, c.bytes.size() - split}), want);
    }
  }
}

// The header lines of a complete head go to the record; a head that is refused or cut off
// leaves it as it was.
TEST(ParseReplyHead, FillsTheRecordOnlyForACompleteHead) {
  const std::string reply =
      "HTTP/1.1 200 OK\r\ntn_ext_job_id: 77\r\nContent-Length: 11\r\n\r\nhello world";
  HeaderFields headers;
  ASSERT_EQ(Parse(reply, reply.size(), &headers).result,
            static_cast<ptrdiff_t>(reply.size() - 11));
  EXPECT_EQ(JobIdField(headers), 77);
  EXPECT_EQ(*headers.Find("Content-Length"), "11");
  ASSERT_EQ(headers.All().size(), 2u);
  EXPECT_EQ(headers.All()[0].name, "tn_ext_job_id");
  EXPECT_EQ(headers.All()[0].value, "77");

  struct Case {
    const char* name;
    std::string bytes;
  };
  const Case cases[] = {
      {"cut before the blank line", reply.substr(0, reply.find("\r\n\r\n") + 2)},
      {"status line refused", "HTTP/1.1 404\r\ntn_ext_job_id: 5\r\n\r\n"},
      {"no header text", "HTTP/1.1 200 OK\r\n\r\n\r\ntn_ext_job_id: 5\r\n\r\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_LT(Parse(c.bytes, c.bytes.size(), &headers).result, 0);
    EXPECT_EQ(JobIdField(headers), 77);
    EXPECT_EQ(headers.All().size(), 2u);
  }
}

// RFC 9112 5.2: a line that starts with a space or tab continues the field before it (one
// space joins them); it is never a field of its own, and one with no field before it is dropped.
TEST(ParseReplyHead, FoldedLinesContinueTheirField) {
  struct Case {
    const char* name;
    std::string fields;  // between the status line and the blank line
    std::vector<std::pair<std::string, std::string>> expected;
  };
  const Case cases[] = {
      {"a fold holding a burn right", "X-Note: a\r\n tn_ext_burn_right: 2\r\ntn_ext_burn_right: 0",
       {{"X-Note", "a tn_ext_burn_right: 2"}, {"tn_ext_burn_right", "0"}}},
      {"two folds, tabs and spaces", "Location: a\r\n\t b \r\n   c\r\nServer: s",
       {{"Location", "a b c"}, {"Server", "s"}}},
      {"a fold onto an empty value", "X-Empty:\r\n value", {{"X-Empty", "value"}}},
      {"bare LF folds", "X-Note: a\n tn_ext_srv_location: there\nServer: s",
       {{"X-Note", "a tn_ext_srv_location: there"}, {"Server", "s"}}},
      {"a fold after a line without a colon is dropped", "junk\r\n tn_ext_job_id: 5\r\nA: b",
       {{"A", "b"}}},
      {"a fold before the first field is dropped", " tn_ext_job_id: 5\r\nA: b", {{"A", "b"}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string reply = "HTTP/1.1 200 OK\r\n" + c.fields + "\r\n\r\n";
    HeaderFields headers;
    ASSERT_EQ(Parse(reply, reply.size(), &headers).result, static_cast<ptrdiff_t>(reply.size()));
    std::vector<std::pair<std::string, std::string>> got;
    for (const HeaderField& field : headers.All()) {
      got.emplace_back(std::string(field.name), std::string(field.value));
    }
    EXPECT_EQ(got, c.expected);
  }
}

TEST(ParseReplyHead, StatusTable) {
  struct Case {
    int code;
    int index;
    bool success;
    const char* reason;
  };
  const Case cases[] = {
      {100, 0, true, "Continue"},
      {206, 8, true, "Partial Content"},
      {300, 9, false, "Multiple Choices"},
      {401, kStatusIndexUnauthorized, false, "Unauthorized"},
      {505, 36, false, "HTTP Version Not Supported"},
      {207, kStatusIndexOther, false, nullptr},
      {-1, kStatusIndexOther, false, nullptr},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.code);
    EXPECT_EQ(StatusIndexOf(c.code), c.index);
    EXPECT_EQ(IsSuccessIndex(c.index), c.success);
    if (c.reason == nullptr) {
      EXPECT_EQ(ReasonOf(c.index), nullptr);
    } else {
      EXPECT_STREQ(ReasonOf(c.index), c.reason);
    }
  }
}

}  // namespace
}  // namespace tavonet::http
