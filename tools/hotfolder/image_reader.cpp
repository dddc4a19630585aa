// SPDX-License-Identifier: GPL-2.0-or-later
// One read pass over an image: hashed as it goes out, checked unchanged at the end.
#include "image_reader.h"

#include <fcntl.h>
#include <openssl/evp.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "discimage/sha256.h"

namespace tavonet::hotfolder {
namespace {

// Reads a file once while hashing it, and detects whether it changed meanwhile. The constructor
// opens the file and records its stamp, Read feeds each piece to the digest and counts it, and
// ChangedSinceOpened compares that stamp with the descriptor and the path. FinishHash comes last,
// after the final Read. Sha256OfFile runs the same pass for callers that need just the hash.
FileStamp StampFrom(const struct stat& st) {
  return FileStamp{static_cast<uint64_t>(st.st_size),
                   static_cast<int64_t>(st.st_mtim.tv_sec) * 1000000000LL + st.st_mtim.tv_nsec,
                   static_cast<uint64_t>(st.st_ino)};
}

}  // namespace

struct ImageReader::Digest {
  EVP_MD_CTX* context = EVP_MD_CTX_new();
  ~Digest() { EVP_MD_CTX_free(context); }
};

bool StampOf(const std::string& path, FileStamp* stamp) {
  struct stat st {};
  if (::stat(path.c_str(), &st) != 0) return false;
  *stamp = StampFrom(st);
  return true;
}

ImageReader::ImageReader(const std::string& path) : path_(path), digest_(new Digest) {
  fd_ = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd_ < 0) {
    error_ = std::string("cannot read it: ") + std::strerror(errno);
    return;
  }
  struct stat st {};
  // Asking the descriptor, not the path, checks the very file that will be read.
  if (::fstat(fd_, &st) != 0 || !S_ISREG(st.st_mode)) {
    error_ = "it is not a regular file";
    ::close(fd_);
    // With fd_ at -1, Read returns -1 and the destructor does not close the descriptor a second
    // time.
    fd_ = -1;
    return;
  }
  opened_ = StampFrom(st);
  if (digest_->context == nullptr ||
      EVP_DigestInit_ex(digest_->context, EVP_sha256(), nullptr) != 1) {
    error_ = "SHA-256 is not available";
    ::close(fd_);
    fd_ = -1;
  }
}

ImageReader::~ImageReader() {
  if (fd_ >= 0) ::close(fd_);
}

ssize_t ImageReader::Read(char* buffer, size_t max) {
  if (fd_ < 0) return -1;
  for (;;) {
    const ssize_t n = ::read(fd_, buffer, max);
    // A signal that interrupts the read before any data arrives is no error, so the read is tried
    // again.
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) {
      error_ = std::string("reading it failed: ") + std::strerror(errno);
      return -1;
    }
    // At the end of the file n is 0, which leaves hash and count as they were.
    EVP_DigestUpdate(digest_->context, buffer, static_cast<size_t>(n));
    read_ += static_cast<uint64_t>(n);
    return n;
  }
}

std::string ImageReader::ChangedSinceOpened() const {
  struct stat st {};
  if (fd_ < 0 || ::fstat(fd_, &st) != 0) return "it could not be checked after its upload";
  const FileStamp now = StampFrom(st);
  FileStamp byPath;
  const bool samePath = StampOf(path_, &byPath);
  // A file of 1000 bytes fails here if it has grown to 1200, or if only 600 were read.
  if (now.bytes != opened_.bytes || read_ != opened_.bytes) {
    return "it changed during its upload: " + std::to_string(opened_.bytes) +
           " bytes when taken, " + std::to_string(read_) + " bytes read, " +
           std::to_string(now.bytes) + " bytes now";
  }
  if (now.mtimeNs != opened_.mtimeNs) return "it was written to during its upload";
  // errno is still the one set by the stat in StampOf; no call between them may change it.
  if (!samePath && errno == ENOENT) return "it was deleted during its upload";
  // After a rename over the path, the descriptor still shows the old file unchanged; only the
  // path's inode tells them apart.
  if (!samePath || byPath != opened_ || byPath.inode != opened_.inode) {
    return "it was replaced during its upload";
  }
  return "";
}

// Finalizing ends the digest, so this can be called once per reader and no Read may follow.
std::string ImageReader::FinishHash() {
  unsigned char digest[EVP_MAX_MD_SIZE];
  unsigned int length = 0;
  EVP_DigestFinal_ex(digest_->context, digest, &length);
  return discimage::HexOf(digest, length);
}

std::string Sha256OfBytes(const std::string& bytes) {
  unsigned char digest[EVP_MAX_MD_SIZE];
  unsigned int length = 0;
  EVP_Digest(bytes.data(), bytes.size(), digest, &length, EVP_sha256(), nullptr);
  return discimage::HexOf(digest, length);
}

std::string Sha256OfFile(const std::string& path, uint64_t* size, std::string* error) {
  ImageReader reader(path);
  if (!reader.Ok()) {
    *error = reader.Error();
    return "";
  }
  char buffer[1 << 16];
  for (;;) {
    const ssize_t n = reader.Read(buffer, sizeof buffer);
    if (n < 0) {
      *error = reader.Error();
      return "";
    }
    if (n == 0) break;
  }
  // size is written only on success; after an error it keeps the caller's value.
  if (size != nullptr) *size = reader.BytesRead();
  return reader.FinishHash();
}

}  // namespace tavonet::hotfolder
