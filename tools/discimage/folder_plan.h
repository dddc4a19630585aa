// SPDX-License-Identifier: GPL-2.0-or-later
// A folder made into a set of data discs: walked once, divided in folder order into as many
// discs as the capacity needs (files whole, none over it), each disc's exact image size worked
// out before any file is read. DiscImage then makes each disc's bytes.
#ifndef TAVONET_TOOLS_DISCIMAGE_FOLDER_PLAN_H
#define TAVONET_TOOLS_DISCIMAGE_FOLDER_PLAN_H

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "folder_tree.h"
#include "image_layout.h"

namespace tavonet::discimage {

struct ImageOptions {
  std::string volumeId;         // "" = from the folder's name; else checked by CheckVolumeId
  bool followLinks = false;     // store what symbolic links point at, not the links
  std::optional<int64_t> date;  // seconds since 1970 UTC: a reproducible image, every time and
                                // identifier in it this date; none: now, and the files' times
  uint64_t discBytes = 0;       // capacity of each disc (ParseMedium); 0: one disc, any size
};

// What a report, a receipt or a disc's label says of one disc of a set.
struct DiscFacts {
  int disc = 1;                // its place in the set, from 1
  int discs = 1;               // discs in the set
  std::string volumeId;
  uint64_t files = 0;          // regular files it holds (hard links counted once per name)
  uint64_t fileBytes = 0;      // their bytes
  uint64_t imageBytes = 0;     // the exact size of its image
  std::string imageSha256;     // "" until its image was read whole (DiscImage::Facts)
  std::string manifestSha256;  // likewise, the manifest it holds
};

class FolderPlan {
 public:
  // Walks dir (FolderTree) and divides it. Ok() false with Error() when the walk refuses the
  // folder, the volume id is not one, the folder's top already holds a file named
  // kManifestName, a file (named, with its size) does not fit one disc, or libisofs refuses.
  FolderPlan(const std::string& dir, const ImageOptions& options);
  FolderPlan(const FolderPlan&) = delete;
  FolderPlan& operator=(const FolderPlan&) = delete;

  bool Ok() const { return error_.empty(); }
  const std::string& Error() const { return error_; }
  // Entries left out or shown otherwise, each for one line; also when !Ok().
  const std::vector<WalkNote>& Notes() const { return tree_.Notes(); }
  const FolderTree& Tree() const { return tree_; }
  bool Reproducible() const { return reproducible_; }

  int DiscCount() const { return static_cast<int>(facts_.size()); }
  // Disc 1 to DiscCount(), before its image is made (no hashes yet).
  const DiscFacts& Facts(int disc) const { return facts_.at(static_cast<size_t>(disc - 1)); }
  // What libisofs needs to make disc `disc`, its manifest measured once with the plan.
  const DiscLayout& Layout(int disc) const { return layouts_.at(static_cast<size_t>(disc - 1)); }

 private:
  bool Divide(uint64_t capacity);
  // Disc `disc` of the division as libisofs lays it out, with its manifest's exact size.
  DiscLayout LayoutOf(int disc) const;
  // The image size of entries [first, end) with manifestBytes of manifest, as the division
  // tries them before the discs are counted: with the set's volume id in place of the disc's
  // (a volume id's field has one width whatever it holds). 0 with error_ set when libisofs
  // refuses.
  uint64_t SizeOf(uint32_t first, uint32_t end, uint64_t manifestBytes);
  // The exact size of layout's image; 0 with error_ set when libisofs refuses it.
  uint64_t SizeOf(const DiscLayout& layout);

  FolderTree tree_;
  std::string volumeId_;
  int64_t date_ = 0;
  bool reproducible_ = false;
  std::vector<uint32_t> starts_;  // the first entry of each disc
  std::vector<DiscFacts> facts_;
  std::vector<DiscLayout> layouts_;  // by disc, beside facts_
  std::string error_;
};

}  // namespace tavonet::discimage

#endif  // TAVONET_TOOLS_DISCIMAGE_FOLDER_PLAN_H
