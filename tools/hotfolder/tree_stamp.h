// SPDX-License-Identifier: GPL-2.0-or-later
// What a folder dropped into the hot folder looks like at one moment, for its settle rule: a
// folder is taken once nothing in its tree (names, sizes, times, permissions) changed for the
// settle time. The walk stats each entry and reads no file.
#ifndef TAVONET_TOOLS_HOTFOLDER_TREE_STAMP_H
#define TAVONET_TOOLS_HOTFOLDER_TREE_STAMP_H

#include <cstdint>
#include <string>

namespace tavonet::hotfolder {

struct TreeStamp {
  uint64_t entries = 0;  // below the folder: files, folders, links and the rest
  uint64_t files = 0;    // regular files
  uint64_t bytes = 0;    // their bytes
  uint64_t hash = 0;     // of every entry's path, type, permissions, size, modification and
                         // change time (and of any error of the walk)
  bool operator==(const TreeStamp& o) const {
    return entries == o.entries && files == o.files && bytes == o.bytes && hash == o.hash;
  }
  bool operator!=(const TreeStamp& o) const { return !(*this == o); }
};

// The stamp of the folder at path, symbolic links not followed. A part that cannot be read
// goes into the hash as it fails, so that a stamp stays the same while nothing changes.
TreeStamp StampTree(const std::string& path);

}  // namespace tavonet::hotfolder

#endif  // TAVONET_TOOLS_HOTFOLDER_TREE_STAMP_H
