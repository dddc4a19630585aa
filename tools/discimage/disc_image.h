// SPDX-License-Identifier: GPL-2.0-or-later
// The bytes of one disc of a FolderPlan, made as they are read: no temporary file, each file
// read once. The image is whole only when its last read ends with 0; a file that changed,
// grew, shrank, vanished or could not be read ends it with -1 and the file's path instead, so
// that an upload or an output file can be dropped rather than burned with mixed contents.
#ifndef TAVONET_TOOLS_DISCIMAGE_DISC_IMAGE_H
#define TAVONET_TOOLS_DISCIMAGE_DISC_IMAGE_H

#include <sys/types.h>

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

#include "file_stream.h"
#include "folder_plan.h"
#include "image_layout.h"
#include "sha256.h"

namespace tavonet::discimage {

class DiscImage {
 public:
  // Starts making disc `disc` (1 to plan.DiscCount()) of plan, which must outlive it; its files
  // are read from here on, ahead of Read by libisofs's buffer (2 MiB). Ok() false with Error()
  // when libisofs refuses, or the layout is not the size the plan worked out.
  DiscImage(const FolderPlan& plan, int disc);
  // Stops the making of an image not read to its end.
  ~DiscImage();
  DiscImage(const DiscImage&) = delete;
  DiscImage& operator=(const DiscImage&) = delete;

  bool Ok() const { return error_.empty(); }
  // Why the image cannot be had: "/srv/a/b changed while its image was made: ...".
  const std::string& Error() const { return error_; }
  // The image's exact size, known before its first byte: what an upload announces.
  uint64_t Size() const { return facts_.imageBytes; }

  // Copies up to max of the next bytes of the image into buffer: the count (at most 1 MiB);
  // 0 once every byte was read and every file on the disc was found unchanged after its read
  // (the facts then hold the image's and the manifest's SHA-256); -1 when the image cannot be
  // made whole (Error() says why; each later Read gives -1 too).
  ssize_t Read(char* buffer, size_t max);
  // Starts again from the first byte; the disc's files are read again. False when that fails.
  bool Rewind();
  // Bytes read so far.
  uint64_t Delivered() const { return delivered_; }
  // The disc's facts; imageSha256 and manifestSha256 set once Read gave 0.
  const DiscFacts& Facts() const { return facts_; }

 private:
  void Start();

  const FolderPlan& plan_;
  const DiscLayout& layout_;
  DiscFacts facts_;
  std::unique_ptr<ImageReadState> state_;
  std::unique_ptr<ImageLayout> image_;
  std::unique_ptr<Sha256Digest> digest_;
  uint64_t delivered_ = 0;
  bool finished_ = false;
  std::string error_;
};

}  // namespace tavonet::discimage

#endif  // TAVONET_TOOLS_DISCIMAGE_DISC_IMAGE_H
