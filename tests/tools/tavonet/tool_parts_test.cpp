// SPDX-License-Identifier: GPL-2.0-or-later
// The tool's own pieces that guard what goes to the plug-in and the terminal: the HOST[:PORT]
// parser (its host ends up in request URLs), terminal-safe printing of server texts, the
// UTF-8 to UTF-16 conversion of credentials, the progress line (fitted to a terminal), and the
// dates and file names of data disc images.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <thread>

#include "data_disc.h"
#include "host_descriptor.h"
#include "image_command.h"
#include "progress.h"
#include "text.h"

namespace tavonet::tool {
namespace {

TEST(ServerAddress, AcceptsHostNamesAndAddressesOnly) {
  struct Case {
    const char* text;
    bool ok;
    const char* host;
    int port;
    bool portGiven;
  };
  const Case cases[] = {
      {"burner", true, "burner", 80, false},
      {"burner.lab.example:8080", true, "burner.lab.example", 8080, true},
      {"127.0.0.1:1", true, "127.0.0.1", 1, true},
      {"10.0.0.7:65535", true, "10.0.0.7", 65535, true},
      {"", false, "", 0, false},
      {":8080", false, "", 0, false},
      {"host:", false, "", 0, false},
      {"host:0", false, "", 0, false},
      {"host:65536", false, "", 0, false},
      {"host:80x", false, "", 0, false},
      {"host:+80", false, "", 0, false},
      {"host:8080:1", false, "", 0, false},
      {"host/user/user.html?x=", false, "", 0, false},  // would rewrite the request URL
      {"user@host", false, "", 0, false},
      {"host\r\nX-Injected: 1", false, "", 0, false},
      {"host name", false, "", 0, false},
      {"host#frag", false, "", 0, false},
      {"-host", false, "", 0, false},
      {"[::1]:80", false, "", 0, false},
      {"h\xC3\xA9st", false, "", 0, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    const std::optional<ServerAddress> got = ParseServerAddress(c.text);
    ASSERT_EQ(got.has_value(), c.ok);
    // got is empty here, so reading through it would be undefined. The assertion above has already
    // tied has_value() to c.ok, which makes the accesses below valid.
    if (!c.ok) continue;
    EXPECT_EQ(got->host, c.host);
    EXPECT_EQ(got->port, c.port);
    EXPECT_EQ(got->portGiven, c.portGiven);
  }
  // 253 characters is the longest accepted host and 254 is refused. The text is one label without
  // a dot, so the limit applies to the whole name and not to its parts.
  EXPECT_TRUE(ParseServerAddress(std::string(253, 'a')).has_value());
  EXPECT_FALSE(ParseServerAddress(std::string(254, 'a')).has_value());
}

TEST(ServerAddress, SaysWhatKeepsATextFromBeingHostPort) {
  struct Case {
    const char* text;
    const char* problem;
  };
  // An empty problem means the text is usable. Where several things are wrong, the rows fix which
  // one is told: ":abc" reports the missing host, not the bad port. A long port is cut to its
  // first 12 digits and "...", and the hint for a URL with a login repeats neither user nor
  // password.
  const Case cases[] = {
      {"burner:8080", ""},
      {"burner", ""},
      {"127.0.0.1:99999", "port 99999 is out of range (1-65535)"},
      {"host:0", "port 0 is out of range (1-65535)"},
      {"host:123456789012345", "port 123456789012... is out of range (1-65535)"},
      {":abc", "the host before ':' is missing"},
      {"host:abc", "the port 'abc' is not a number"},
      {"host:", "the port after ':' is missing"},
      {"[::1]:80", "more than one ':' (HOST:PORT takes a host name or IPv4 address, not IPv6)"},
      {"http://burner:8080/", "a URL is not a SERVER; write HOST:PORT, here burner:8080"},
      {"http://burner", "a URL is not a SERVER; write HOST:PORT, here burner:80"},
      {"https://user:pw@burner", "a URL is not a SERVER; write HOST:PORT (a host name or IPv4 "
                                 "address, and a port)"},
      {"a/b:80", "a host name or IPv4 address cannot hold '/'"},
      {"a\x1B:80", "a host name or IPv4 address cannot hold a control or non-ASCII character"},
      {"-a:80", "a host name cannot start with '-'"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(ServerAddressProblem(c.text), c.problem);
  }
}

// The caller owns what GetAddress() returns, hence the unique_ptrs. Both texts are alive when
// their pointers are compared, so a shared or reused object would show as equal.
TEST(HostServerInfo, HandsOutNewTextsOfTheHost) {
  const HostServerInfo info("burner", 8080);
  std::unique_ptr<WideText> a(info.GetAddress());
  std::unique_ptr<WideText> b(info.GetAddress());
  ASSERT_TRUE(a && b);
  EXPECT_NE(a.get(), b.get());
  EXPECT_EQ(std::u16string(a->GetText()), u"burner");
  EXPECT_EQ(a->GetLength(), 6);
  EXPECT_EQ(info.GetPort(), 8080);
}

TEST(Printable, EscapesWhatCouldDriveATerminal) {
  struct Case {
    std::string in;
    std::string out;
  };
  // Escaping works on bytes but decides on whole characters: C3 A9 passes as a letter, while C2 9B
  // becomes two escapes. The literal "\xC2\x9B" "2J" is split because a hex escape would otherwise
  // take the '2' as another digit. The last row needs an explicit length to carry its zero byte.
  const Case cases[] = {
      {"Room 12", "Room 12"},
      {"caf\xC3\xA9", "caf\xC3\xA9"},                 // UTF-8 stays
      {"\x1B]0;owned\x07", "\\x1B]0;owned\\x07"},     // escape sequence and bell
      {"a\r\nb", "a\\x0D\\x0Ab"},
      {"\x7F", "\\x7F"},
      {"\xC2\x9B" "2J", "\\xC2\\x9B2J"},              // C1 control (CSI) in UTF-8
      {"\xFF\xFE", "\\xFF\\xFE"},                     // not UTF-8
      {"\xE2\x82", "\\xE2\\x82"},                     // cut sequence
      {std::string("a\0b", 3), "a\\x00b"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.out);
    EXPECT_EQ(Printable(c.in), c.out);
  }
}

// Invalid input gives one U+FFFD for each byte in these rows, so the two bytes C0 AF become two
// and the three bytes ED A0 80 become three.
TEST(Utf8ToUtf16, ConvertsAndReplacesInvalidInput) {
  EXPECT_EQ(Utf8ToUtf16("alice"), u"alice");
  EXPECT_EQ(Utf8ToUtf16("J\xC3\xBCrgen"), u"J\u00FCrgen");
  EXPECT_EQ(Utf8ToUtf16("\xE2\x82\xAC"), u"\u20AC");
  // This character lies above U+FFFF and takes two UTF-16 units, D83D and DCBF.
  EXPECT_EQ(Utf8ToUtf16("\xF0\x9F\x92\xBF"), u"\U0001F4BF");
  EXPECT_EQ(Utf8ToUtf16("\xC0\xAF"), u"\uFFFD\uFFFD");        // overlong
  EXPECT_EQ(Utf8ToUtf16("\xED\xA0\x80"), u"\uFFFD\uFFFD\uFFFD");  // surrogate
  EXPECT_EQ(Utf8ToUtf16("a\xC3"), u"a\uFFFD");                 // cut at the end
  EXPECT_EQ(Utf16ToUtf8(u"J\u00FCrgen \U0001F4BF"), "J\xC3\xBCrgen \xF0\x9F\x92\xBF");
  EXPECT_EQ(Utf16ToUtf8(u"\xD800x"), "\xEF\xBF\xBDx");
}

TEST(ProgressMeter, DescribesBytesPercentRateAndTimeLeft) {
  // With no time elapsed there is no rate to divide by, so the time left shows as dashes.
  EXPECT_EQ(ProgressMeter::Describe("image", 0, 4u << 20, 0.0, false),
            "image   0%  0 B of 4.0 MiB  0 B/s  --:-- left");
  // 1 MiB in 2 s is 512 KiB/s, and the remaining 3 MiB at that rate take 6 s.
  EXPECT_EQ(ProgressMeter::Describe("image", 1u << 20, 4u << 20, 2.0, false),
            "image  25%  1.0 MiB of 4.0 MiB  512.0 KiB/s  0:06 left");
  // Without a column count the bar has 30 marks.
  EXPECT_EQ(ProgressMeter::Describe("label", 3000, 3000, 1.0, true),
            "label [##############################] 100%  2.9 KiB of 2.9 KiB  2.9 KiB/s  0:00 left");
  EXPECT_EQ(FormatDuration(3725), "1:02:05");
}

// On a terminal the line stays narrower than it: the bar takes the room there is (10 to 50
// marks), goes when there is too little, and the text is cut last.
TEST(ProgressMeter, FitsTheTerminalWidth) {
  const std::string plain = ProgressMeter::Describe("image", 1u << 20, 4u << 20, 2.0, false);
  struct Case {
    int columns;
    int barMarks;  // -1: no bar
  };
  // The plain text is 54 characters and the bar adds a space and two brackets, with one column
  // left free. 100 columns leave 100 - 1 - 54 - 3 = 42 marks, and 200 would leave 142, capped at
  // 50. At 68 columns exactly 10 marks fit; at 67 only 9 would, so the bar goes.
  const Case cases[] = {{200, 50}, {100, 100 - 1 - static_cast<int>(plain.size()) - 3},
                        {static_cast<int>(plain.size()) + 14, 10},
                        {static_cast<int>(plain.size()) + 13, -1}, {30, -1}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.columns);
    const std::string text = ProgressMeter::Describe("image", 1u << 20, 4u << 20, 2.0, true, c.columns);
    EXPECT_LT(text.size(), static_cast<size_t>(c.columns)) << text;
    const size_t open = text.find('['), close = text.find(']');
    if (c.barMarks < 0) {
      EXPECT_EQ(open, std::string::npos) << text;
      // At 67 columns the whole plain text fits; at 30 it is cut to its first 29 characters.
      EXPECT_EQ(text, plain.substr(0, std::min(plain.size(), static_cast<size_t>(c.columns - 1))));
    } else {
      ASSERT_NE(open, std::string::npos) << text;
      EXPECT_EQ(static_cast<int>(close - open - 1), c.barMarks) << text;
    }
  }
}

// The meter asks the terminal's width at each redraw, so the bar follows a resize.
TEST(ProgressMeter, BarFollowsATerminalResize) {
  // A pseudo-terminal stands in for the screen: the meter writes to the slave side and the test
  // reads it back from the master. grantpt and unlockpt have to come before the slave is opened.
  const int master = ::posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
  ASSERT_GE(master, 0);
  ASSERT_EQ(::grantpt(master), 0);
  ASSERT_EQ(::unlockpt(master), 0);
  FILE* terminal = std::fopen(::ptsname(master), "w");
  ASSERT_NE(terminal, nullptr);
  ::fcntl(master, F_SETFL, O_NONBLOCK);
  // Returns the latest redraw: the text after the last carriage return, up to the sequence that
  // erases the rest of the line. Each call drains the master, so the next one sees only newer
  // output.
  const auto lastDrawn = [&] {
    std::string shown;
    char buffer[4096];
    // The master is non-blocking, so read fails once nothing is left and ends the loop; a blocking
    // read would wait there forever.
    for (ssize_t n; (n = ::read(master, buffer, sizeof buffer)) > 0;) shown.append(buffer, n);
    const size_t at = shown.rfind('\r');
    std::string line = at == std::string::npos ? shown : shown.substr(at + 1);
    const size_t clear = line.find("\x1b[K");
    return clear == std::string::npos ? line : line.substr(0, clear);
  };
  const auto resize = [&](int columns) {
    winsize size {};
    size.ws_col = static_cast<unsigned short>(columns);
    size.ws_row = 24;
    // ASSERT_EQ returns from the enclosing function, here the lambda, which therefore must return
    // nothing.
    ASSERT_EQ(::ioctl(master, TIOCSWINSZ, &size), 0);
  };
  ProgressMeter meter("image", 4u << 20, ProgressMeter::Mode::kBar, terminal);
  resize(60);
  meter.Update(1u << 20);
  const std::string narrow = lastDrawn();
  EXPECT_LT(narrow.size(), 60u) << narrow;
  resize(120);
  std::this_thread::sleep_for(std::chrono::milliseconds(150));  // redraws come 100 ms apart
  meter.Update(2u << 20);
  const std::string wide = lastDrawn();
  EXPECT_LT(wide.size(), 120u) << wide;
  // Rate and time depend on the clock, so only lengths are compared. 60 columns have no room for a
  // bar beside a text of about 54 characters, while 120 have room for one well over 20 marks.
  EXPECT_GT(wide.size(), narrow.size() + 20) << narrow << " / " << wide;
  meter.Finish();
  std::fclose(terminal);
  ::close(master);
}

TEST(ImageDate, TakesSecondsAndUtcDatesUpTo2155Only) {
  struct Case {
    const char* text;
    int64_t seconds;  // -1: refused
  };
  // The rows check each other: 2023-11-14 is midnight UTC, and 22:13:20 adds 80000 s to reach
  // 1700000000. 5869583999 is the last second accepted. A time needs both the 'T' and the final
  // 'Z'.
  const Case cases[] = {
      {"0", 0},
      {"1700000000", 1700000000},
      {"2023-11-14", 1699920000},
      {"2023-11-14T22:13:20Z", 1700000000},
      {"2155-12-31T23:59:59Z", 5869583999},
      {"5869584000", -1},  // 2156: a disc's records hold no later year
      {"2156-01-01", -1},
      {"2023-02-30", -1},
      {"2023-11-14T22:13:20", -1},
      {"2023-11-14 22:13:20Z", -1},
      {"1969-12-31", -1},
      {"-1", -1},
      {"yesterday", -1},
      {"", -1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    std::string why;
    const std::optional<int64_t> got = ParseImageDate(c.text, &why);
    EXPECT_EQ(got.value_or(-1), c.seconds);
    if (!got) {
      // The reason must quote the refused text, so an empty one appears as ''.
      EXPECT_NE(why.find(std::string("'") + c.text + "'"), std::string::npos) << why;
    }
  }
}

// A set of one keeps its name. A dot in a folder name or at the start of the file name does not
// begin an extension, so there the number goes at the end.
TEST(ImageDate, SetMembersAreNumberedBeforeTheExtension) {
  EXPECT_EQ(SetMemberName("out/disc.iso", 1, 1), "out/disc.iso");
  EXPECT_EQ(SetMemberName("out/disc.iso", 2, 3), "out/disc-2.iso");
  EXPECT_EQ(SetMemberName("disc", 1, 2), "disc-1");
  EXPECT_EQ(SetMemberName("a.b/disc", 1, 2), "a.b/disc-1");
  EXPECT_EQ(SetMemberName(".hidden", 1, 2), ".hidden-1");
}

}  // namespace
}  // namespace tavonet::tool
