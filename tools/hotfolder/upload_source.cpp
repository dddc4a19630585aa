// SPDX-License-Identifier: GPL-2.0-or-later
// An upload's bytes from an image file or from a disc made as it is read.
#include "upload_source.h"

#include "discimage/disc_image.h"
#include "image_reader.h"

namespace tavonet::hotfolder {
namespace {

// Two sources stand behind the UploadSource interface, and the factories at the end choose between
// them. One reads an existing file and compares it with the size and time noted when it was taken;
// the other passes on a disc image that is produced while it is read. Both leave reading and
// hashing to the object they wrap. A caller asks Problem first, reads until 0, and only then asks
// for changes and digests.
class FileUpload : public UploadSource {
 public:
  FileUpload(const std::string& path, uint64_t takenBytes, int64_t takenMtimeNs)
      : reader_(path), takenBytes_(takenBytes), takenMtimeNs_(takenMtimeNs) {}

  std::string Problem() const override {
    if (!reader_.Ok()) return reader_.Error();
    if (reader_.Opened().bytes == 0) return "the image is empty";
    // With 0 taken bytes there is nothing to compare. Otherwise size and time must both match: a
    // file of 700 bytes rewritten with 700 others is still refused when its modification time
    // differs.
    if (takenBytes_ != 0 &&
        (reader_.Opened().bytes != takenBytes_ || reader_.Opened().mtimeNs != takenMtimeNs_)) {
      return "it changed after it was taken: " + std::to_string(takenBytes_) +
             " bytes when taken, " + std::to_string(reader_.Opened().bytes) + " now";
    }
    return "";
  }
  uint64_t Size() const override { return reader_.Opened().bytes; }
  ssize_t Read(char* buffer, size_t max) override { return reader_.Read(buffer, max); }
  const std::string& Error() const override { return reader_.Error(); }
  uint64_t BytesRead() const override { return reader_.BytesRead(); }
  // Covers the time from the opening on; the time between taking and opening is Problem's part.
  std::string ChangedWhileRead() const override { return reader_.ChangedSinceOpened(); }
  std::string Sha256() override { return reader_.FinishHash(); }

 private:
  ImageReader reader_;
  uint64_t takenBytes_;
  int64_t takenMtimeNs_;
};

class DiscUpload : public UploadSource {
 public:
  DiscUpload(const discimage::FolderPlan& plan, int disc) : image_(plan, disc) {}

  std::string Problem() const override { return image_.Ok() ? "" : image_.Error(); }
  uint64_t Size() const override { return image_.Size(); }
  ssize_t Read(char* buffer, size_t max) override { return image_.Read(buffer, max); }
  const std::string& Error() const override { return image_.Error(); }
  uint64_t BytesRead() const override { return image_.Delivered(); }
  // Each file was checked after its read before the image's last byte was handed over.
  std::string ChangedWhileRead() const override { return ""; }
  // The digest comes with the image's facts, so no second pass over the bytes is made here.
  std::string Sha256() override { return image_.Facts().imageSha256; }
  std::string ManifestSha256() const override { return image_.Facts().manifestSha256; }

 private:
  discimage::DiscImage image_;
};

}  // namespace

std::unique_ptr<UploadSource> ImageFileSource(const std::string& path, uint64_t takenBytes,
                                              int64_t takenMtimeNs) {
  return std::make_unique<FileUpload>(path, takenBytes, takenMtimeNs);
}

std::unique_ptr<UploadSource> DiscImageSource(const discimage::FolderPlan& plan, int disc) {
  return std::make_unique<DiscUpload>(plan, disc);
}

}  // namespace tavonet::hotfolder
