// SPDX-License-Identifier: GPL-2.0-or-later
// The libisofs streams of a disc: each file of the folder, read once when libisofs writes its
// data, checked against what the walk saw before its first byte and after its last, and hashed
// as it is read; and the manifest, written last from those hashes. What they find goes into
// one ImageReadState that the reader of the image looks at.
#ifndef TAVONET_TOOLS_DISCIMAGE_FILE_STREAM_H
#define TAVONET_TOOLS_DISCIMAGE_FILE_STREAM_H

#include <array>
#include <atomic>
#include <cstdint>
#include <mutex>
#include <string>
#include <vector>

#include "folder_tree.h"
#include "libisofs_api.h"
#include "manifest.h"
#include "sha256.h"

namespace tavonet::discimage {

// What the streams of one image found while libisofs's writer thread read them; the reader of
// the image looks at it from its own thread.
class ImageReadState {
 public:
  // With room for the hash of each content of tree.
  explicit ImageReadState(const FolderTree& tree);

  // Records why the image cannot be burned ("/srv/a/b changed while its image was made"); the
  // first reason is kept.
  void Fail(const std::string& why);
  bool Failed() const { return failed_.load(); }
  std::string Failure() const;

  // The SHA-256 of a content once read whole and unchanged; null before.
  void SetHash(uint32_t content, const Sha256& hash);
  const unsigned char* HashOf(uint32_t content) const;
  // The manifest's own SHA-256 once it was written whole; "" before.
  void SetManifestHash(const std::string& hex);
  std::string ManifestHash() const;

 private:
  std::atomic<bool> failed_{false};
  mutable std::mutex mutex_;
  std::string failure_;
  std::string manifestHash_;
  // By content; written and read on the writer thread only (the manifest comes last).
  std::vector<Sha256> hashes_;
  std::vector<bool> hashed_;
};

// A new stream for file entry `entry` of the tree (reference count 1, for iso_image_add_new_file
// to take). With state null it only answers its size: a layout that is never written.
IsoStream* NewFileStream(ImageReadState* state, const FolderTree& tree, uint32_t entry);

// A new stream for the manifest of scope, of bytes bytes (Manifest::Size, or a bound of it for a
// layout that is never written). It writes the hashes state holds when libisofs reaches it;
// a hash missing then, or a size other than bytes, fails state.
IsoStream* NewManifestStream(ImageReadState* state, const ManifestScope& scope, uint64_t bytes);

}  // namespace tavonet::discimage

#endif  // TAVONET_TOOLS_DISCIMAGE_FILE_STREAM_H
