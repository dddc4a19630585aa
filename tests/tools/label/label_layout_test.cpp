// SPDX-License-Identifier: GPL-2.0-or-later
// The label size and disc ring options as written on a command line or in a config file.
#include "label/label_layout.h"

#include <gtest/gtest.h>

namespace tavonet::label {
namespace {

// Rows sit on both sides of each limit: 16 and 4096 are accepted, 15 and 4097 refused. A capital X
// separates as well as a small one, but a sign, an exponent or a leading blank is refused, and
// 99999999999 must be refused rather than wrap into a valid int.
TEST(LabelLayout, SizeIsWidthByHeightWithinTheLimits) {
  struct Case {
    const char* text;
    int width;  // 0: refused
    int height;
  };
  const Case cases[] = {
      {"1400x1400", 1400, 1400}, {"300X200", 300, 200},  {"16x4096", 16, 4096},
      {"15x100", 0, 0},          {"100x4097", 0, 0},     {"1400", 0, 0},
      {"x1400", 0, 0},           {"1400x", 0, 0},        {"-5x100", 0, 0},
      {"1e3x100", 0, 0},         {" 100x100", 0, 0},     {"99999999999x1", 0, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    std::string why;
    const std::optional<LabelSize> size = ParseLabelSize(c.text, &why);
    // A width of 0 in the row stands for a refusal, so one comparison checks both outcomes and
    // ends the test on a mismatch.
    ASSERT_EQ(size.has_value(), c.width > 0) << why;
    if (size) {
      EXPECT_EQ(size->width, c.width);
      EXPECT_EQ(size->height, c.height);
    } else {
      // A refusal has to quote the text as it was given.
      EXPECT_NE(why.find(c.text), std::string::npos) << why;
    }
  }
}

TEST(LabelLayout, RingIsOuterAndInnerDiameterInMillimetres) {
  struct Case {
    const char* text;
    bool ok;
    double outer;
    double inner;
  };
  // The outer diameter may reach 120 but not 121, and the inner one may be 0 but must stay below
  // the outer. "1e2:10" is refused although strtod would read it as 100.
  const Case cases[] = {
      {"118:22", true, 118, 22},   {"120:0", true, 120, 0},  {"116.5:41.5", true, 116.5, 41.5},
      {"121:22", false, 0, 0},     {"40:40", false, 0, 0},   {"22:118", false, 0, 0},
      {"118", false, 0, 0},        {"118:-1", false, 0, 0},  {"1e2:10", false, 0, 0},
      {"118:22:5", false, 0, 0},   {":", false, 0, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    std::string why;
    const std::optional<DiscRing> ring = ParseDiscRing(c.text, &why);
    ASSERT_EQ(ring.has_value(), c.ok) << why;
    if (ring) {
      EXPECT_DOUBLE_EQ(ring->outerMm, c.outer);
      EXPECT_DOUBLE_EQ(ring->innerMm, c.inner);
    }
  }
}

}  // namespace
}  // namespace tavonet::label
