// SPDX-License-Identifier: MIT
// ChunkedDecoder: chunked bodies fed whole, one byte at a time and split at every offset; the
// forms burn servers and general-purpose servers write, and the frames it must refuse.
#include "http/chunked_decoder.h"

#include <string>

#include <gtest/gtest.h>

namespace tavonet::http {
namespace {

struct Decoded {
  ChunkedDecoder::Result result = ChunkedDecoder::Result::kNeedMore;
  std::string body;
  size_t consumed = 0;  // of the whole input
};

// Feeds input in pieces of `step` bytes (0: whole), the second piece starting at `split` when
// split is not 0.
Decoded Decode(const std::string& input, size_t step, size_t split = 0, uint64_t maxSize = 1 << 20) {
  ChunkedDecoder decoder(maxSize);
  Decoded out;
  const auto keep = [&out](const char* data, size_t count) {
    out.body.append(data, count);
    return true;
  };
  size_t at = 0;
  while (at < input.size() && out.result == ChunkedDecoder::Result::kNeedMore) {
    size_t length = step == 0 ? input.size() - at : std::min(step, input.size() - at);
    if (split != 0) length = at == 0 ? split : input.size() - at;
    size_t consumed = 0;
    out.result = decoder.Feed(input.data() + at, input.data() + at + length, keep, &consumed);
    if (out.result == ChunkedDecoder::Result::kNeedMore) {
      EXPECT_EQ(consumed, length);
    }
    at += consumed;
    out.consumed = at;
    if (consumed < length) break;
  }
  return out;
}

using R = ChunkedDecoder::Result;

TEST(ChunkedDecoder, BodiesWholeByteByByteAndSplitAnywhere) {
  struct Case {
    const char* name;
    std::string input;
    R result;
    std::string body;
    size_t consumed;  // std::string::npos: all of it
  };
  const size_t kAll = std::string::npos;
  const Case cases[] = {
      {"two chunks", "5\r\nhello\r\n6\r\n world\r\n0\r\n\r\n", R::kDone, "hello world", kAll},
      {"bare semicolon after the size", "5;\r\nhello\r\n0;\r\n\r\n", R::kDone, "hello", kAll},
      {"extension", "5 ; name=\"v\"\r\nhello\r\n0\r\n\r\n", R::kDone, "hello", kAll},
      {"upper and lower hex, leading zeros", "000a\r\n0123456789\r\nA\r\nabcdefghij\r\n0\r\n\r\n",
       R::kDone, "0123456789abcdefghij", kAll},
      {"trailer fields", "3\r\nabc\r\n0\r\nX-Sum: 1\r\nY: 2\r\n\r\n", R::kDone, "abc", kAll},
      {"lone LF line ends", "3\nabc\n0\n\n", R::kDone, "abc", kAll},
      {"bytes after the body are left", "1\r\nx\r\n0\r\n\r\nHTTP/1.1", R::kDone, "x", 11},
      {"body goes on", "5\r\nhel", R::kNeedMore, "hel", kAll},
      {"no digits", "\r\nhello", R::kRefused, "", 0},
      {"not hex", "g\r\n", R::kRefused, "", 0},
      {"no line end after the data", "3\r\nabcX", R::kRefused, "abc", 6},
      {"CR without LF after the data", "3\r\nabc\rX", R::kRefused, "abc", 7},
      {"blank line missing its LF", "0\r\n\rX", R::kRefused, "", 4},
      {"size beyond the bound", "100001\r\n", R::kRefused, "", 5},
      {"size beyond 64 bits", "fffffffffffffffffff\r\n", R::kRefused, "", 5},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const size_t consumed = c.consumed == kAll ? c.input.size() : c.consumed;
    for (size_t step : {size_t{0}, size_t{1}}) {
      SCOPED_TRACE(step == 0 ? "whole" : "byte by byte");
      const Decoded out = Decode(c.input, step);
      EXPECT_EQ(out.result, c.result);
      EXPECT_EQ(out.body, c.body);
      EXPECT_EQ(out.consumed, consumed);
    }
    for (size_t split = 1; split < c.input.size(); ++split) {
      const Decoded out = Decode(c.input, 0, split);
      ASSERT_EQ(out.result, c.result) << "split at " << split;
      ASSERT_EQ(out.body, c.body) << "split at " << split;
    }
  }
}

TEST(ChunkedDecoder, SinkRefusalStopsTheBody) {
  ChunkedDecoder decoder(1 << 20);
  std::string kept;
  const auto refuseSecond = [&kept](const char* data, size_t count) {
    if (!kept.empty()) return false;
    kept.assign(data, count);
    return true;
  };
  const std::string input = "1\r\na\r\n1\r\nb\r\n0\r\n\r\n";
  size_t consumed = 0;
  EXPECT_EQ(decoder.Feed(input.data(), input.data() + input.size(), refuseSecond, &consumed),
            R::kRefused);
  EXPECT_EQ(kept, "a");
  EXPECT_EQ(consumed, 9u);
}

}  // namespace
}  // namespace tavonet::http
