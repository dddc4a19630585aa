// SPDX-License-Identifier: GPL-2.0-or-later
// The manifest each disc of a set holds, so that a disc can be checked and a file found years
// later: JSON with the set's volume id, the disc's number and the number of discs, then one line
// per regular file of the whole set in folder order, with its path, size, the disc that holds
// it, and its SHA-256 when this disc holds it (null when another disc does; that disc's manifest
// has it). Its size is known before any file is read: every hash has the same width.
#ifndef TAVONET_TOOLS_DISCIMAGE_MANIFEST_H
#define TAVONET_TOOLS_DISCIMAGE_MANIFEST_H

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "folder_tree.h"

namespace tavonet::discimage {

// The manifest's name in each disc's top folder.
constexpr char kManifestName[] = "TAVONET-MANIFEST.json";

// What one disc's manifest says.
struct ManifestScope {
  const FolderTree* tree = nullptr;
  // The first entry of each disc, disc 1 first (starts[0] is 0).
  const std::vector<uint32_t>* starts = nullptr;
  std::string volumeId;
  int disc = 1;
  int discs = 1;
};

class Manifest {
 public:
  // The 32 bytes of the SHA-256 of a content (FolderEntry::content) on this disc; null when
  // it is not known (Size() needs none).
  using HashOf = std::function<const unsigned char*(uint32_t content)>;

  Manifest(ManifestScope scope, HashOf hashOf);

  // Bytes of the whole manifest.
  uint64_t Size() const;
  // An upper bound of Size() for any division of tree into discs: every hash present, every
  // disc number as wide as the widest possible, a volume id of 32 characters.
  static uint64_t SizeBound(const FolderTree& tree);

  // Copies up to max of the next bytes into out: the count, 0 at the end. A file of this disc
  // whose hash is not known by the time its line is written makes MissingHash() true (its line
  // then holds null).
  size_t Read(char* out, size_t max);
  bool MissingHash() const { return missingHash_; }

 private:
  // Appends the next piece (the head, a file's line, the end) to text; false after the end.
  bool Next(std::string* text, bool sizeOnly);
  // Bytes of all the pieces still to come, with every hash of this disc present.
  uint64_t Measure();

  ManifestScope scope_;
  HashOf hashOf_;
  // Where Next stands: the head not yet written, the next entry, the disc it is on.
  bool headDone_ = false;
  bool endDone_ = false;
  bool firstLine_ = true;
  uint32_t entry_ = 0;
  int entryDisc_ = 1;
  std::string pending_;
  size_t pendingAt_ = 0;
  bool missingHash_ = false;
};

}  // namespace tavonet::discimage

#endif  // TAVONET_TOOLS_DISCIMAGE_MANIFEST_H
