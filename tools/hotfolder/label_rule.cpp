// SPDX-License-Identifier: GPL-2.0-or-later
// --label-from rules and the label found beside an image.
#include "label_rule.h"

#include <algorithm>
#include <vector>

#include "folder_io.h"
#include "folder_layout.h"

namespace tavonet::hotfolder {

// Turns the option text into a rule, then finds an item's label in one of two ways. A path rule is
// expanded as plain text without checking that the file exists, while the lookup beside the item
// lists the folder and compares names. Both take the item's stem from LabelBaseOf.
LabelRule ParseLabelRule(const std::string& text) {
  LabelRule rule;
  if (text.empty() || text == "beside") return rule;
  if (text == "none") {
    rule.kind = LabelRule::kNone;
    return rule;
  }
  rule.kind = LabelRule::kPath;
  rule.path = text;
  return rule;
}

std::string LabelPathFor(const LabelRule& rule, const std::string& dir, const std::string& name,
                         bool folder) {
  if (rule.kind != LabelRule::kPath) return "";
  std::string path = rule.path;
  const std::string stem = LabelBaseOf(name, folder);
  // The search goes on after the inserted stem, so a stem that itself contains "{name}" is not
  // expanded again and the loop ends.
  for (size_t at = path.find("{name}"); at != std::string::npos;
       at = path.find("{name}", at + stem.size())) {
    path.replace(at, 6, stem);
  }
  return path[0] == '/' ? path : dir + "/" + path;
}

std::string FindLabelBeside(const std::string& dir, const std::string& name, bool folder) {
  const std::vector<std::string> names = NamesIn(dir);
  const std::string base = LabelBaseOf(name, folder);
  for (const char* ending : kLabelEndings) {
    if (std::find(names.begin(), names.end(), base + ending) != names.end()) return base + ending;
  }
  // Runs only after every ending failed as an exact name: with NAME.BMP and NAME.png present,
  // NAME.png wins.
  for (const char* ending : kLabelEndings) {
    for (const std::string& candidate : names) {
      if (EqualsAnyCase(candidate, base + ending)) return candidate;
    }
  }
  return "";
}

}  // namespace tavonet::hotfolder
