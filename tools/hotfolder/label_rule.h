// Where an image's label comes from (--label-from): "beside" (NAME.bmp beside the image, any
// case, the default), "none", or a path in which "{name}" stands for the image's name without
// its extension (a path without "{name}" is one label for every image; relative paths start
// at the hot folder).
#ifndef TAVONET_TOOLS_HOTFOLDER_LABEL_RULE_H
#define TAVONET_TOOLS_HOTFOLDER_LABEL_RULE_H

#include <string>

namespace tavonet::hotfolder {

struct LabelRule {
  enum Kind { kBeside, kNone, kPath } kind = kBeside;
  std::string path;
};
// "" counts as "beside".
LabelRule ParseLabelRule(const std::string& text);
// The label file for image `name` by a kPath rule (hot folder `dir`); "" for other kinds.
std::string LabelPathFor(const LabelRule& rule, const std::string& dir, const std::string& name);
// The label beside image `name` in folder dir: the entry whose name is the image's stem +
// ".bmp" in any case (an exact match first); "" when there is none.
std::string FindLabelBeside(const std::string& dir, const std::string& name);

}  // namespace tavonet::hotfolder

#endif  // TAVONET_TOOLS_HOTFOLDER_LABEL_RULE_H
