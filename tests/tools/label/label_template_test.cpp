// SPDX-License-Identifier: GPL-2.0-or-later
// Label templates: which braces are fields, how values are escaped and checked, and a missing
// field named rather than drawn empty.
#include "label/label_template.h"

#include <gtest/gtest.h>

namespace tavonet::label {
namespace {

TEST(LabelTemplate, OnlyNamesInBracesAreFields) {
  // A space, a colon, a hyphen, a leading digit, an empty pair of braces and a name of 65
  // characters each stop braces from being a field, which leaves CSS rules alone. In "{{x}}" the
  // inner pair still counts, and the second {title} folds into the set.
  const std::string text =
      "<style>.a { fill: red } .b{fill:blue}</style><text>{title} {disc}/{discs} {{x}} {2x} "
      "{_y} {a-b} {} {title} {" + std::string(65, 'n') + "}</text>";
  const std::set<std::string> names = FieldNamesIn(text);
  EXPECT_EQ(names, (std::set<std::string>{"_y", "disc", "discs", "title", "x"}));
}

TEST(LabelTemplate, FillsEveryFieldEscapedOrNamesTheMissingOnes) {
  const std::string text = "<text a=\"{title}\">{title} &amp; {disc}</text><style>.a { x }</style>";
  // The value's characters are escaped for use in text and in attributes alike, while the
  // template's own "&amp;" must not be escaped a second time.
  FilledTemplate filled = FillTemplate(text, {{"title", "Tom & \"Jerry\" <'s>"}, {"disc", "3"}});
  EXPECT_TRUE(filled.missing.empty());
  EXPECT_EQ(filled.text,
            "<text a=\"Tom &amp; &quot;Jerry&quot; &lt;&apos;s&gt;\">Tom &amp; &quot;Jerry&quot; "
            "&lt;&apos;s&gt; &amp; 3</text><style>.a { x }</style>");
  // A value that holds a field's name is not filled again.
  filled = FillTemplate("{a}{b}", {{"a", "{b}"}, {"b", "B"}});
  EXPECT_EQ(filled.text, "{b}B");
  filled = FillTemplate("{title} {volume_id} {disc}", {{"disc", "1"}});
  EXPECT_EQ(filled.missing, (std::vector<std::string>{"title", "volume_id"}));
  // One missing field empties the whole text, even though {disc} had a value.
  EXPECT_EQ(filled.text, "");
}

TEST(LabelTemplate, FieldArgumentsAreNameEqualsCheckedValue) {
  struct Case {
    const char* text;
    const char* name;   // null: refused
    const char* value;
  };
  // The name ends at the first "=", so "title=a=b" gives the value "a=b", and an empty value is
  // allowed. Newline and tab are the control characters accepted here; a bell is refused. The last
  // four rows are byte sequences that must not pass as text.
  const Case cases[] = {
      {"title=Backup 2026", "title", "Backup 2026"},
      {"title=a=b", "title", "a=b"},
      {"title=", "title", ""},
      {"volume_id=\xC3\xA9t\xC3\xA9", "volume_id", "\xC3\xA9t\xC3\xA9"},
      {"note=line one\nline two\ttab", "note", "line one\nline two\ttab"},
      {"title", nullptr, nullptr},
      {"=value", nullptr, nullptr},
      {"Ti tle=x", nullptr, nullptr},
      {"9lives=x", nullptr, nullptr},
      {"title=bell\x07", nullptr, nullptr},
      {"title=\xC3", nullptr, nullptr},              // cut UTF-8
      {"title=\xC0\xAF", nullptr, nullptr},          // overlong "/"
      {"title=\xED\xA0\x80", nullptr, nullptr},      // a surrogate
      {"title=\xEF\xBF\xBE", nullptr, nullptr},      // U+FFFE
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    std::string name, value, why;
    const bool ok = ParseFieldAssignment(c.text, &name, &value, &why);
    ASSERT_EQ(ok, c.name != nullptr) << why;
    if (ok) {
      EXPECT_EQ(name, c.name);
      EXPECT_EQ(value, c.value);
    } else {
      EXPECT_FALSE(why.empty());
    }
  }
  std::string name, value, why;
  // One character over the limit; the name and the value's characters are otherwise valid, so the
  // length is the cause.
  EXPECT_FALSE(ParseFieldAssignment("t=" + std::string(kMaxFieldValue + 1, 'x'), &name, &value, &why));
}

TEST(LabelTemplate, FieldTextMakesAnyBytesAValue) {
  // Each unusable byte becomes U+FFFD, which is EF BF BD in UTF-8. That includes 01, which is
  // valid UTF-8 but a control character.
  EXPECT_EQ(FieldText("disc\x01\xFF.iso"), "disc\xEF\xBF\xBD\xEF\xBF\xBD.iso");
  EXPECT_EQ(FieldText("Caf\xC3\xA9"), "Caf\xC3\xA9");
  // Text that is too long must come out as a value the checker accepts, so FieldText has to
  // shorten it.
  EXPECT_EQ(FieldValueProblem(FieldText(std::string(kMaxFieldValue + 10, 'a'))), "");
}

}  // namespace
}  // namespace tavonet::label
