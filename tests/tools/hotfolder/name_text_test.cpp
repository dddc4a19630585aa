// SPDX-License-Identifier: GPL-2.0-or-later
// The text of a file name: valid UTF-8 for JSON whatever the name holds, and back byte for byte.
#include "hotfolder/name_text.h"

#include <gtest/gtest.h>

namespace tavonet::hotfolder {
namespace {

TEST(NameText, EveryNameComesBackByteForByteFromValidText) {
  struct Case {
    const char* name;
    std::string bytes;
    std::string text;  // as JSON holds it
  };
  const Case cases[] = {
      {"plain", "disc.iso", "disc.iso"},
      {"UTF-8 kept as it is", "caf\xC3\xA9 \xE2\x82\xAC \xF0\x9F\x92\xBF.iso", "caf\xC3\xA9 \xE2\x82\xAC \xF0\x9F\x92\xBF.iso"},
      {"Latin-1", "caf\xE9.iso", "caf\\xE9.iso"},
      {"a backslash", "a\\b.iso", "a\\\\b.iso"},
      {"a backslash that looks like an escape", "\\xE9.iso", "\\\\xE9.iso"},
      {"a lone continuation byte and a cut sequence", "\x80" "a\xE2\x82", "\\x80a\\xE2\\x82"},
      {"an overlong slash", "\xC0\xAF", "\\xC0\\xAF"},
      {"a surrogate", "\xED\xA0\x80", "\\xED\\xA0\\x80"},
      {"above U+10FFFF", "\xF4\x90\x80\x80", "\\xF4\\x90\\x80\\x80"},
      {"control bytes (JSON escapes those itself)", "a\x01\tb", "a\x01\tb"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(NameText(c.bytes), c.text);
    EXPECT_TRUE(IsValidUtf8(NameText(c.bytes)));
    EXPECT_EQ(NameFromText(NameText(c.bytes)), c.bytes);
  }
  // Every byte but NUL and "/" (a file name holds no others), alone and in pairs.
  for (int a = 1; a < 256; ++a) {
    for (int b = 0; b < 256; b += 17) {
      std::string name(1, static_cast<char>(a));
      if (b != 0) name += static_cast<char>(b);
      ASSERT_EQ(NameFromText(NameText(name)), name) << a << " " << b;
      ASSERT_TRUE(IsValidUtf8(NameText(name))) << a << " " << b;
    }
  }
  // A name written before the escape, with a backslash that escapes nothing, reads as it was.
  EXPECT_EQ(NameFromText("a\\b\\x4.iso\\"), "a\\b\\x4.iso\\");
}

}  // namespace
}  // namespace tavonet::hotfolder
