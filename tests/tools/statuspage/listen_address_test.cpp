// SPDX-License-Identifier: MIT
// The status page's listen address and the access rules that need no server: which addresses
// parse and which count as loopback, which Host headers are local, and the token file.
#include "statuspage/listen_address.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
#include <string>

#include "statuspage/access_guard.h"

namespace tavonet::statuspage {
namespace {

// Runs tables of inputs through the address parser, the Host header check and the token file
// reader, with no server started. Parser and reader share one convention: an empty returned string
// means success and the result arrives through the pointer argument. Each row is traced by its
// text or name, so a failure tells which input caused it. The token test alone touches the disk,
// with one temporary file that its rows reuse in turn.
TEST(ListenAddress, ParsesNumericAddressesAndTellsLoopback) {
  struct Case {
    const char* text;
    bool ok;
    const char* host;
    int port;
    bool loopback;
    bool ipv6;
  };
  const Case cases[] = {
      {"8088", true, "127.0.0.1", 8088, true, false},
      {"127.0.0.1:0", true, "127.0.0.1", 0, true, false},
      {"localhost:9100", true, "127.0.0.1", 9100, true, false},
      {"127.9.9.9:80", true, "127.9.9.9", 80, true, false},
      {"0.0.0.0:8088", true, "0.0.0.0", 8088, false, false},
      {"10.211.0.1:8088", true, "10.211.0.1", 8088, false, false},
      {"[::1]:8088", true, "::1", 8088, true, true},
      {"[::]:8088", true, "::", 8088, false, true},
      {"::1:8088", false, "", 0, false, false},
      {"[::1]8088", false, "", 0, false, false},
      {"127.0.0.1:65536", false, "", 0, false, false},
      {"127.0.0.1:", false, "", 0, false, false},
      {"127.0.0.1:80x", false, "", 0, false, false},
      {"127.0.0.1:-1", false, "", 0, false, false},
      {"status.example:8088", false, "", 0, false, false},
      {"", false, "", 0, false, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    ListenAddress address;
    const std::string error = ParseListenAddress(c.text, &address);
    EXPECT_EQ(error.empty(), c.ok) << error;
    if (!c.ok) continue;
    EXPECT_EQ(address.host, c.host);
    EXPECT_EQ(address.port, c.port);
    EXPECT_EQ(address.loopback, c.loopback);
    EXPECT_EQ(address.ipv6, c.ipv6);
  }
}

TEST(AccessGuard, LocalHostHeaders) {
  const std::pair<const char*, bool> cases[] = {
      {"127.0.0.1", true}, {"127.0.0.1:8088", true}, {"localhost", true}, {"LocalHost:1", true},
      {"[::1]:8088", true}, {"127.255.0.1", true}, {"10.211.0.1:8088", false}, {"[::2]:80", false},
      {"evil.example", false}, {"localhost.evil.example", false}, {"127.0.0.1.evil.example", false},
      {"", false}, {nullptr, false},
  };
  for (const auto& [host, local] : cases) {
    SCOPED_TRACE(host ? host : "(none)");
    EXPECT_EQ(HostIsLocal(host), local);
  }
}

TEST(AccessGuard, TokenFile) {
  const std::string path = ::testing::TempDir() + "/status-token";
  struct Case {
    const char* name;
    const char* contents;  // null: no file
    const char* token;     // "" when refused
  };
  // The shortest accepted token here has 16 characters and the refused one 15. Only the first line
  // counts, without the blanks and carriage return around it.
  const Case cases[] = {
      {"a line", "0123456789abcdef\n", "0123456789abcdef"},
      {"blanks around it", "  0123456789abcdefXYZ \r\nsecond line\n", "0123456789abcdefXYZ"},
      {"empty", "\n", ""},
      {"too short", "0123456789abcde\n", ""},
      {"missing", nullptr, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Removing the file first keeps an earlier row's contents from reaching the row that expects
    // no file.
    std::remove(path.c_str());
    if (c.contents) std::ofstream(path) << c.contents;
    std::string token;
    const std::string error = ReadTokenFile(path, &token);
    EXPECT_EQ(error.empty(), *c.token != '\0') << error;
    EXPECT_EQ(token, c.token);
  }
  std::remove(path.c_str());
}

}  // namespace
}  // namespace tavonet::statuspage
