// SPDX-License-Identifier: GPL-2.0-or-later
// The bytes of one upload, each read once: an image file (hashed as it goes, checked unchanged
// at the end) or one disc of a folder made as it is read (each file checked after its read). A
// source whose bytes could not be had whole never ends its upload.
#ifndef TAVONET_TOOLS_HOTFOLDER_UPLOAD_SOURCE_H
#define TAVONET_TOOLS_HOTFOLDER_UPLOAD_SOURCE_H

#include <sys/types.h>

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

#include "discimage/folder_plan.h"

namespace tavonet::hotfolder {

class UploadSource {
 public:
  virtual ~UploadSource() = default;
  // "" when the bytes can be read; else why not ("the image is empty").
  virtual std::string Problem() const = 0;
  // The bytes the upload announces and sends.
  virtual uint64_t Size() const = 0;
  // Up to max of the next bytes: the count, 0 once every byte was read, -1 when they cannot
  // be had whole (Error() says why).
  virtual ssize_t Read(char* buffer, size_t max) = 0;
  virtual const std::string& Error() const = 0;
  virtual uint64_t BytesRead() const = 0;
  // After Read gave 0: "" when what was read is what was taken, else why not.
  virtual std::string ChangedWhileRead() const = 0;
  // After Read gave 0: the SHA-256 of the bytes read, and of a disc's manifest ("" for none).
  virtual std::string Sha256() = 0;
  virtual std::string ManifestSha256() const { return ""; }
};

// The image file at path, as taken: takenBytes and takenMtimeNs (0 bytes: not known).
std::unique_ptr<UploadSource> ImageFileSource(const std::string& path, uint64_t takenBytes,
                                              int64_t takenMtimeNs);
// Disc `disc` of plan, which must outlive the source.
std::unique_ptr<UploadSource> DiscImageSource(const discimage::FolderPlan& plan, int disc);

}  // namespace tavonet::hotfolder

#endif  // TAVONET_TOOLS_HOTFOLDER_UPLOAD_SOURCE_H
