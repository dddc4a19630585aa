// SPDX-License-Identifier: GPL-2.0-or-later
// Dividing a folder into discs: a cautious estimate fills each disc, libisofs's layout of it
// decides, and entries move on to the next disc until it fits.
#include "folder_plan.h"

#include <algorithm>
#include <ctime>
#include <utility>

#include "medium.h"
#include "volume_id.h"

namespace tavonet::discimage {
namespace {

uint64_t Sectors(uint64_t bytes) { return (bytes + kSectorBytes - 1) / kSectorBytes; }

// An image's own structures before any entry: the system area, the volume descriptors, the
// path tables and the top folders of both trees, with room to spare.
constexpr uint64_t kBaseBytes = 64 * kSectorBytes;

// Times a disc is filled on from its exact size before it is taken as full.
constexpr int kFillRounds = 8;

// What an entry costs on a disc, at least: its data in whole sectors, its records in both
// trees (ISO 9660 with Rock Ridge, Joliet) with a quarter more for records that cannot cross a
// sector, and for a folder its own sectors in both trees and its path table entries.
uint64_t Cost(const FolderEntry& e) {
  const uint64_t name = e.name.size();
  uint64_t records = 256 + name + 2 * std::min<uint64_t>(name, 64) + e.target.size();
  if (e.kind == EntryKind::kDirectory) records += 2 * kSectorBytes + 4 * (9 + name);
  return records + records / 4 + Sectors(e.size) * kSectorBytes;
}

}  // namespace

FolderPlan::FolderPlan(const std::string& dir, const ImageOptions& options)
    : tree_(dir, options.followLinks) {
  if (!tree_.Ok()) {
    error_ = tree_.Error();
    return;
  }
  volumeId_ = options.volumeId;
  if (volumeId_.empty()) {
    volumeId_ = VolumeIdFromName(tree_.RootName());
  } else if (std::string why; !CheckVolumeId(&volumeId_, &why)) {
    error_ = "--volume-id: " + why;
    return;
  }
  reproducible_ = options.date.has_value();
  date_ = options.date ? *options.date : static_cast<int64_t>(std::time(nullptr));
  const std::vector<FolderEntry>& entries = tree_.Entries();
  for (uint32_t i = 1; i < entries.size(); ++i) {
    if (entries[i].parent == 0 && entries[i].name == kManifestName) {
      error_ = tree_.FullPath(i) + " is in the way: each disc's manifest is " + kManifestName;
      return;
    }
  }
  if (!Divide(options.discBytes)) return;

  const int discs = static_cast<int>(starts_.size());
  for (int disc = 1; disc <= discs; ++disc) {
    DiscFacts facts;
    facts.disc = disc;
    facts.discs = discs;
    DiscLayout layout = LayoutOf(disc);
    facts.volumeId = layout.volumeId;
    for (uint32_t i = layout.first; i < layout.end; ++i) {
      if (entries[i].kind != EntryKind::kFile) continue;
      ++facts.files;
      facts.fileBytes += entries[i].size;
    }
    facts_.push_back(facts);
    facts_.back().imageBytes = SizeOf(layout);
    layouts_.push_back(std::move(layout));
    if (!error_.empty()) return;
    if (options.discBytes != 0 && facts_.back().imageBytes > options.discBytes) {
      error_ = "disc " + std::to_string(disc) + " came out larger than a disc holds";
      return;
    }
  }
}

DiscLayout FolderPlan::LayoutOf(int disc) const {
  DiscLayout layout;
  layout.tree = &tree_;
  const size_t index = static_cast<size_t>(disc - 1);
  layout.first = starts_.at(index);
  layout.end = index + 1 < starts_.size() ? starts_[index + 1]
                                          : static_cast<uint32_t>(tree_.Entries().size());
  const int discs = static_cast<int>(starts_.size());
  layout.volumeId = DiscVolumeId(volumeId_, disc, discs);
  layout.date = date_;
  layout.reproducible = reproducible_;
  layout.manifest = ManifestScope{&tree_, &starts_, layout.volumeId, disc, discs};
  layout.manifestBytes = Manifest(layout.manifest, nullptr).Size();
  return layout;
}

uint64_t FolderPlan::SizeOf(uint32_t first, uint32_t end, uint64_t manifestBytes) {
  DiscLayout layout;
  layout.tree = &tree_;
  layout.first = first;
  layout.end = end;
  layout.volumeId = volumeId_;
  layout.date = date_;
  layout.reproducible = reproducible_;
  layout.manifest = ManifestScope{&tree_, &starts_, volumeId_, 1, 1};
  layout.manifestBytes = manifestBytes;
  return SizeOf(layout);
}

uint64_t FolderPlan::SizeOf(const DiscLayout& layout) {
  const ImageLayout image(layout, nullptr);
  if (!image.Ok()) {
    error_ = image.Error();
    return 0;
  }
  return image.Size();
}

bool FolderPlan::Divide(uint64_t capacity) {
  starts_ = {0};
  if (capacity == 0) return true;
  const std::vector<FolderEntry>& entries = tree_.Entries();
  const uint32_t count = static_cast<uint32_t>(entries.size());
  // Every disc lays out with room for the largest manifest any division could give it.
  const uint64_t manifestBound = Manifest::SizeBound(tree_);
  const uint64_t base = kBaseBytes + Sectors(manifestBound) * kSectorBytes + Cost(FolderEntry{});
  uint32_t start = 0;
  for (;;) {
    // The folders above the disc's first entry come again on this disc.
    uint64_t used = base;
    for (uint32_t i = entries[start].parent; start != 0 && i != 0; i = entries[i].parent) {
      used += Cost(entries[i]);
    }
    const uint32_t first = start == 0 ? 1 : start;
    uint32_t end = first;
    // Fill by the estimate, let the layout decide; while it leaves room, fill on from its
    // exact size; when it is over, hand the last entries on until it fits.
    for (int round = 0;; ++round) {
      while (end < count && (end == first || used + Cost(entries[end]) <= capacity)) {
        used += Cost(entries[end]);
        ++end;
      }
      uint64_t size = SizeOf(start, end, manifestBound);
      if (!error_.empty()) return false;
      if (size <= capacity) {
        if (end >= count || round == kFillRounds || size + Cost(entries[end]) > capacity) break;
        used = size;
        continue;
      }
      while (size > capacity) {
        if (end <= first + 1) {
          error_ = tree_.FullPath(first) + " does not fit on one disc: " +
                   std::to_string(entries[first].size) + " bytes, and a disc holds " +
                   std::to_string(capacity);
          return false;
        }
        uint64_t moved = 0;
        do {
          --end;
          moved += Cost(entries[end]);
        } while (moved < size - capacity && end > first + 1);
        size = SizeOf(start, end, manifestBound);
        if (!error_.empty()) return false;
      }
      break;
    }
    if (end >= count) return true;
    starts_.push_back(end);
    start = end;
  }
}

}  // namespace tavonet::discimage
