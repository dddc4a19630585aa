// SPDX-License-Identifier: GPL-2.0-or-later
// An image read once for its upload: SHA-256 of the bytes as they go out, and at the end a check
// that the file is still the one taken (same size and modification time, every byte read), so
// that a file changed during its upload is never reported burnt.
#ifndef TAVONET_TOOLS_HOTFOLDER_IMAGE_READER_H
#define TAVONET_TOOLS_HOTFOLDER_IMAGE_READER_H

#include <sys/types.h>

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

namespace tavonet::hotfolder {

// Size and modification time of a file, as stat gives them.
struct FileStamp {
  uint64_t bytes = 0;
  int64_t mtimeNs = 0;
  uint64_t inode = 0;  // not compared: a journal keeps size and time only
  bool operator==(const FileStamp& o) const { return bytes == o.bytes && mtimeNs == o.mtimeNs; }
  bool operator!=(const FileStamp& o) const { return !(*this == o); }
};
// The stamp of path (following a symbolic link); false with errno set when it cannot be had.
bool StampOf(const std::string& path, FileStamp* stamp);

class ImageReader {
 public:
  // Opens path for reading; Ok() false with Error() set when it cannot be opened or is not a
  // regular file.
  explicit ImageReader(const std::string& path);
  ~ImageReader();
  ImageReader(const ImageReader&) = delete;
  ImageReader& operator=(const ImageReader&) = delete;

  bool Ok() const { return fd_ >= 0; }
  const std::string& Error() const { return error_; }
  // The stamp when opened.
  const FileStamp& Opened() const { return opened_; }
  // Reads up to max bytes into buffer and hashes them: the count, 0 at the end, -1 on a read
  // error (Error() says it).
  ssize_t Read(char* buffer, size_t max);
  // Bytes read so far.
  uint64_t BytesRead() const { return read_; }
  // After the last Read: "" when every byte of the file as opened was read and its size and
  // modification time are unchanged (by the open descriptor and by path); else the reason
  // ("it changed during its upload: 100000 bytes when taken, 120000 now").
  std::string ChangedSinceOpened() const;
  // SHA-256 of the bytes read, 64 lower-case hex digits; once, after the last Read.
  std::string FinishHash();

 private:
  struct Digest;
  std::string path_;
  int fd_ = -1;
  std::string error_;
  FileStamp opened_;
  uint64_t read_ = 0;
  std::unique_ptr<Digest> digest_;
};

// SHA-256 of bytes, 64 lower-case hex digits.
std::string Sha256OfBytes(const std::string& bytes);
// SHA-256 of a whole file (a label), and its size; "" with *error set when it cannot be read.
std::string Sha256OfFile(const std::string& path, uint64_t* size, std::string* error);

}  // namespace tavonet::hotfolder

#endif  // TAVONET_TOOLS_HOTFOLDER_IMAGE_READER_H
