// --label-from rules and the label found beside an image.
#include "label_rule.h"

#include <dirent.h>

#include "folder_layout.h"

namespace tavonet::hotfolder {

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

std::string LabelPathFor(const LabelRule& rule, const std::string& dir, const std::string& name) {
  if (rule.kind != LabelRule::kPath) return "";
  std::string path = rule.path;
  const std::string stem = StemOf(name);
  for (size_t at = path.find("{name}"); at != std::string::npos;
       at = path.find("{name}", at + stem.size())) {
    path.replace(at, 6, stem);
  }
  return path[0] == '/' ? path : dir + "/" + path;
}

std::string FindLabelBeside(const std::string& dir, const std::string& name) {
  const std::string exact = StemOf(name) + ".bmp";
  std::string found;
  DIR* folder = ::opendir(dir.c_str());
  if (folder == nullptr) return "";
  while (const dirent* entry = ::readdir(folder)) {
    const std::string candidate = entry->d_name;
    if (candidate == exact) {
      found = candidate;
      break;
    }
    if (found.empty() && IsLabelOf(candidate, name)) found = candidate;
  }
  ::closedir(folder);
  return found;
}

}  // namespace tavonet::hotfolder
