// SPDX-License-Identifier: GPL-2.0-or-later
// Where an item's label comes from (--label-from): "beside" (the default: artwork beside the item
// named after it, NAME.bmp, NAME.png, NAME.jpg, NAME.jpeg, NAME.svg or NAME.pdf in any case, NAME
// an image's name without its extension or a folder's whole name), "none", or a path in which
// "{name}" stands for that NAME (a path without "{name}" is one label for every item; relative
// paths start at the hot folder). The artwork may be of any format the label library renders.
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
// The label file for item `name` (a folder when folder) by a kPath rule (hot folder `dir`); ""
// for other kinds.
std::string LabelPathFor(const LabelRule& rule, const std::string& dir, const std::string& name,
                         bool folder = false);
// The label beside item `name` in folder dir: the entry named LabelBaseOf(name) and an ending
// of kLabelEndings, the exact name first and then any case, each in the order of the endings;
// "" when there is none.
std::string FindLabelBeside(const std::string& dir, const std::string& name, bool folder = false);

}  // namespace tavonet::hotfolder

#endif  // TAVONET_TOOLS_HOTFOLDER_LABEL_RULE_H
