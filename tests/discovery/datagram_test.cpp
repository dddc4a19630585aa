// SPDX-License-Identifier: MIT
// The discovery datagrams: request bytes, the reply filter and the entry split.
#include "discovery/datagram.h"

#include <climits>
#include <cstring>
#include <string>

#include <gtest/gtest.h>

namespace tavonet::discovery {
namespace {

using namespace std::string_literals;

// Compares the request with bytes spelled out by hand: 18 characters and the closing NUL, which is
// sent as part of the datagram.
TEST(DiscoveryDatagram, RequestIsNineteenBytesWithNul) {
  const unsigned char expected[19] = {'T', 'a', 'v', 'o', 'N', 'e', 't', '_', 'S', 'e',
                                      'r', 'v', 'e', 'r', '_', 'R', 'e', 'q', 0x00};
  // An ASSERT, since the comparison below reads 19 bytes and must not run on a shorter request.
  ASSERT_EQ(kRequestSize, sizeof expected);
  EXPECT_EQ(0, std::memcmp(RequestBytes(), expected, sizeof expected));
}

// A reply is accepted when the prefix matches in any case and is followed by the end, a NUL or a
// part that starts with a separator. The entry is the sender's address with the rest of the text
// unchanged.
TEST(DiscoveryDatagram, ReplyFilter) {
  struct Case {
    const char* name;
    // A std::string, built with the s suffix, keeps NULs inside the text and the true length; a
    // plain C string would end at the first NUL.
    std::string datagram;
    bool accepted;
    const char* entry;
  };
  // Only the port is checked as a number. In "TavoNetServer:81\0:0junk" the text ends at the NUL,
  // so the port 0 behind it doesn't cause a refusal.
  const Case cases[] = {
      {"bare prefix", "TavoNetServer"s, true, "10.0.0.7"},
      {"bare prefix in capitals", "TAVONETSERVER"s, true, "10.0.0.7"},
      {"prefix in lower case with NUL", "tavonetserver\0"s, true, "10.0.0.7"},
      {"all parts", "TavoNetServer:8080#3$0"s, true, "10.0.0.7:8080#3$0"},
      {"flag before port", "TavoNetServer$1:8080"s, true, "10.0.0.7$1:8080"},
      {"text ends at the first NUL", "TavoNetServer:81\0:0junk"s, true, "10.0.0.7:81"},
      {"port 0", "TavoNetServer:0"s, false, ""},
      {"port not a number", "TavoNetServer:x"s, false, ""},
      {"port above 65535", "TavoNetServer:65536"s, false, ""},
      {"negative port", "TavoNetServer:-80"s, false, ""},
      {"highest port", "TavoNetServer:65535"s, true, "10.0.0.7:65535"},
      {"first byte NUL", "\0TavoNetServer"s, false, ""},
      {"empty", ""s, false, ""},
      {"prefix cut short", "TavoNetServe"s, false, ""},
      {"other prefix", "TavoNetClient:80"s, false, ""},
      {"request echoed back", "TavoNet_Server_Req\0"s, false, ""},
      {"text glued to the prefix", "TavoNetServerX:80"s, false, ""},
      {"host name after the prefix", "TavoNetServer.evil.example:80"s, false, ""},
      {"line break after a part", "TavoNetServer:80\r\nHost: x"s, false, ""},
      {"blank in a part", "TavoNetServer#1 $1"s, false, ""},
      {"byte above 0x7E", "TavoNetServer#1\xff"s, false, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // A refused reply must leave the caller's string as it was; the starting text makes any write
    // visible.
    std::string entry = "unchanged";
    EXPECT_EQ(c.accepted, EntryFromReply(c.datagram.data(), c.datagram.size(), "10.0.0.7", entry));
    EXPECT_EQ(c.accepted ? std::string(c.entry) : "unchanged", entry);
  }
}

TEST(DiscoveryDatagram, FullBufferWithoutNulIsReadToItsEndOnly) {
  // 1024 bytes without a NUL, followed by a part that would change the entry if it were read.
  std::string buffer = "TavoNetServer#";
  // The prefix and '#' take 14 bytes, so 1010 sevens fill the 1024.
  buffer.append(kDatagramBufferSize - buffer.size(), '7');
  buffer += "$0";  // beyond the datagram
  std::string entry;
  // The length passed ends just before "$0", so a '$' in the entry would prove a read beyond the
  // datagram.
  ASSERT_TRUE(EntryFromReply(buffer.data(), kDatagramBufferSize, "10.0.0.7", entry));
  EXPECT_EQ(std::string::npos, entry.find('$'));
  // The 8 characters of the address replace the 13 of the prefix: 8 + 1024 - 13 = 1019.
  EXPECT_EQ(8u + kDatagramBufferSize - kReplyPrefixLength, entry.size());
  // 1010 digits are far beyond int, so the number saturates instead of wrapping.
  EXPECT_EQ(INT_MAX, SplitEntry(entry).number);

  // A longer length is cut to the datagram size.
  ASSERT_TRUE(EntryFromReply(buffer.data(), buffer.size(), "10.0.0.7", entry));
  EXPECT_EQ(std::string::npos, entry.find('$'));
}

// SplitEntry doesn't validate: it always yields four values, and refusing bad ports is left to
// EntryFromReply.
TEST(DiscoveryDatagram, SplitEntry) {
  struct Case {
    const char* name;
    const char* entry;
    const char* address;
    int port;
    int number;
    int flagValue;
  };
  const Case cases[] = {
      {"bare address", "10.0.0.7", "10.0.0.7", 80, 1, 1},
      {"all parts", "10.0.0.7:8080#3$0", "10.0.0.7", 8080, 3, 0},
      {"flag before port cuts the port away", "10.0.0.7$1:8080", "10.0.0.7", 80, 1, 1},
      {"number before port cuts the port away", "10.0.0.7#4:8080", "10.0.0.7", 80, 4, 1},
      {"port only", "10.0.0.7:81", "10.0.0.7", 81, 1, 1},
      {"number and flag", "10.0.0.7#12$1", "10.0.0.7", 80, 12, 1},
      {"empty parts read as 0", "10.0.0.7:#$", "10.0.0.7", 0, 0, 0},
      {"atoi stops at the first non-digit", "10.0.0.7:80x#2y$1z", "10.0.0.7", 80, 2, 1},
      {"second separators stay in the part", "10.0.0.7:81:82#5#6$0$1", "10.0.0.7", 81, 5, 0},
      {"number beyond int saturates", "10.0.0.7#99999999999999999999", "10.0.0.7", 80, INT_MAX, 1},
      {"negative number", "10.0.0.7#-99999999999999999999", "10.0.0.7", 80, INT_MIN, 1},
      {"empty entry", "", "", 80, 1, 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const EntryParts parts = SplitEntry(c.entry);
    EXPECT_EQ(c.address, parts.address);
    EXPECT_EQ(c.port, parts.port);
    EXPECT_EQ(c.number, parts.number);
    EXPECT_EQ(c.flagValue, parts.flagValue);
  }
}

}  // namespace
}  // namespace tavonet::discovery
