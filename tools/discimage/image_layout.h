// SPDX-License-Identifier: GPL-2.0-or-later
// One disc's image laid out by libisofs: ISO 9660 level 3 with Rock Ridge and Joliet, the
// entries of the disc and the folders above them, the manifest's data last; then either only
// its size, or its bytes from libisofs's writer thread, read in order.
#ifndef TAVONET_TOOLS_DISCIMAGE_IMAGE_LAYOUT_H
#define TAVONET_TOOLS_DISCIMAGE_IMAGE_LAYOUT_H

#include <cstddef>
#include <cstdint>
#include <string>

#include "file_stream.h"
#include "folder_tree.h"
#include "libisofs_api.h"
#include "manifest.h"

namespace tavonet::discimage {

// The most ImageLayout::ReadExact hands out in one call.
constexpr size_t kLargestRead = 1 << 20;

struct DiscLayout {
  const FolderTree* tree = nullptr;
  uint32_t first = 0;  // the disc's entries [first, end) in folder order
  uint32_t end = 0;
  std::string volumeId;
  int64_t date = 0;           // seconds since 1970 UTC: the volume's times
  bool reproducible = false;  // every time in the image is date, not the files' own
  ManifestScope manifest;
  uint64_t manifestBytes = 0;
};

class ImageLayout {
 public:
  // Lays the disc out. With state null only its size is worked out and no file is opened;
  // else libisofs's writer thread starts at once, reading the files as the image needs them
  // and recording in state what it finds. Ok() false with Error() when libisofs refuses.
  ImageLayout(const DiscLayout& disc, ImageReadState* state);
  // Tells a writer that is still running to stop, and waits for it.
  ~ImageLayout();
  ImageLayout(const ImageLayout&) = delete;
  ImageLayout& operator=(const ImageLayout&) = delete;

  bool Ok() const { return error_.empty(); }
  const std::string& Error() const { return error_; }
  // The image's exact size in bytes, a whole number of sectors.
  uint64_t Size() const { return size_; }

  // Fills buffer with the next count bytes (count at most kLargestRead and at most what is left
  // of Size()); false when the writer ended before them. libisofs hands out a short piece only as
  // an end of data it then drops, so no read asks for more than is left.
  bool ReadExact(unsigned char* buffer, size_t count);
  // Once Size() bytes were read: waits for the writer thread to end; false when it had more.
  bool WriterEndedAtSize();

 private:
  bool Build(const DiscLayout& disc, ImageReadState* state);

  IsoImage* image_ = nullptr;
  struct burn_source* source_ = nullptr;
  uint64_t size_ = 0;
  bool ended_ = false;
  std::string error_;
};

}  // namespace tavonet::discimage

#endif  // TAVONET_TOOLS_DISCIMAGE_IMAGE_LAYOUT_H
