// SPDX-License-Identifier: MIT
// URL splitting, method names, media types by ending and the 64-bit number texts.
#include "http/url.h"

#include <gtest/gtest.h>

namespace tavonet::http {
namespace {

// The rows fix the parsing rules: the scheme matches in either case while the server keeps its
// own, the path loses its leading slash but keeps the query, and a missing port gives 80 whereas a
// colon without digits gives 0.
TEST(ParseHttpUrl, SplitsServerPortAndPath) {
  struct Case {
    const char* url;
    const char* server;
    int32_t port;
    const char* path;
  };
  const Case cases[] = {
      {"http://burner:8080/status/x.html", "burner", 8080, "status/x.html"},
      {"HTTP://Burner/a", "Burner", 80, "a"},
      {"http://burner/q?x=a:b", "burner", 80, "q?x=a:b"},  // colon in the query is no port
      {"http://burner/", "burner", 80, ""},
      {"http://burner:/x", "burner", 0, "x"},
      {"http:///x", "", 80, "x"},
      {"http://h:99999999999/x", "h", INT32_MAX, "x"},  // clamped, never overflow
      {"http://h:-99999999999/x", "h", INT32_MIN, "x"},
      {"http://h:-8/x", "h", -8, "x"},
      {"http://h: 8/x", "h", 0, "x"},  // no blank before the digits
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.url);
    std::string server, path;
    // No row expects -1, so a parse that succeeds without setting the port fails the comparison.
    int32_t port = -1;
    ASSERT_TRUE(ParseHttpUrl(c.url, server, port, path));
    EXPECT_EQ(server, c.server);
    EXPECT_EQ(port, c.port);
    EXPECT_EQ(path, c.path);
  }
}

TEST(ParseHttpUrl, RefusesAndLeavesOutputs) {
  for (const char* url : {"http://burner", "http://", "http:/", "ftp://burner/x", "", "https://a/b"}) {
    SCOPED_TRACE(url);
    // Fresh marker values for each URL expose a refusal that has already written part of its
    // result.
    std::string server = "s", path = "p";
    int32_t port = 7;
    EXPECT_FALSE(ParseHttpUrl(url, server, port, path));
    EXPECT_EQ(server, "s");
    EXPECT_EQ(port, 7);
    EXPECT_EQ(path, "p");
  }
  std::string server, path;
  int32_t port = 0;
  EXPECT_FALSE(ParseHttpUrl(nullptr, server, port, path));
}

// A table row matches when it is a prefix of the ending, so "html?a=b" still finds text/html, but
// "ht" is too short for a match. Upper-case endings match too.
TEST(MediaTypeForEnding, FirstPrefixRowWins) {
  struct Case {
    const char* ending;
    const char* type;  // null: none
  };
  const Case cases[] = {
      {"tvg", "application/tavo"}, {"BMP", "image/bmp"},   {"html?a=b", "text/html"},
      {"json", "text/html"},       {"TIFF", "image/tiff"}, {"movie", "video/quicktime"},
      {"sdp", "text/plain"},       {"css", "text/html"},   {"exe", nullptr},
      {"", nullptr},               {"ht", nullptr},        {"tvi", "application/tavo"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.ending);
    const char* type = MediaTypeForEnding(c.ending);
    if (c.type == nullptr) {
      EXPECT_EQ(type, nullptr);
    } else {
      ASSERT_NE(type, nullptr);
      EXPECT_STREQ(type, c.type);
    }
  }
  EXPECT_EQ(MediaTypeForEnding(nullptr), nullptr);
}

// Numbers outside the table give null, so a caller has to check before using the result as text.
TEST(HttpMethodName, TableAndOutside) {
  EXPECT_STREQ(HttpMethodName(kMethodGet), "GET");
  EXPECT_STREQ(HttpMethodName(kMethodPut), "PUT");
  EXPECT_STREQ(HttpMethodName(kMethodDelete), "DELETE");
  EXPECT_STREQ(HttpMethodName(kMethodTrace), "TRACE");
  EXPECT_EQ(HttpMethodName(-1), nullptr);
  EXPECT_EQ(HttpMethodName(7), nullptr);
}

TEST(FormatNumbers, HexAndDecimal) {
  // One string serves all the calls, so leftover text would show: each call must replace the
  // content, even when "1000" follows a 20-digit number.
  std::string out = "junk";
  FormatHex64(0, out);
  EXPECT_EQ(out, "0");
  FormatHex64(4096, out);
  // 4096 is 16 to the third power, hence "1000", without prefix or padding.
  EXPECT_EQ(out, "1000");
  FormatHex64(0xABCDEF, out);
  EXPECT_EQ(out, "ABCDEF");
  FormatHex64(UINT64_MAX, out);
  EXPECT_EQ(out, "FFFFFFFFFFFFFFFF");
  FormatDecimal64(UINT64_MAX, out);
  EXPECT_EQ(out, "18446744073709551615");
  FormatDecimal64(1000, out);
  EXPECT_EQ(out, "1000");
}

TEST(LookUpHostName, RefusesNonAddresses) {
  // The first text is a well-formed dotted address and is refused all the same.
  for (const char* text : {"255.255.255.255", "burner", "1.2.3", ""}) {
    SCOPED_TRACE(text);
    std::string name = "unchanged";
    EXPECT_FALSE(LookUpHostName(text, name));
    EXPECT_EQ(name, "unchanged");
  }
  std::string name;
  EXPECT_FALSE(LookUpHostName(nullptr, name));
}

}  // namespace
}  // namespace tavonet::http
