// SPDX-License-Identifier: GPL-2.0-or-later
// The file and manifest streams libisofs reads on its writer thread.
#include "file_stream.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <new>

namespace tavonet::discimage {
namespace {

// The stream ids libisofs compares to find contents it writes once: a file system number of our
// own, and the content's number (shared by hard links) as the inode.
constexpr unsigned int kStreamFsId = 0x54564E31;
// Content numbers are 32-bit and start at 1, so where ino_t has 64 bits the manifest's id cannot
// meet a file's.
constexpr ino_t kManifestId = ~ino_t{0};

// Runs a callback body; nothing may leave it into libisofs's C code.
template <class F>
int Guard(ImageReadState* state, F body) {
  // The body's own result passes through unchanged, so a callback answers either a libisofs code
  // or a byte count. The failure also goes into state, where the thread reading the image finds
  // it.
  try {
    return body();
  } catch (...) {
    if (state != nullptr) state->Fail("out of memory while the image was made");
    return IsoError(ISO_OUT_OF_MEM);
  }
}

// The IsoStream itself comes from malloc because libisofs releases it with free() once its last
// reference goes; the free callbacks below therefore delete only what data points at.
IsoStream* NewStream(IsoStreamIface* iface, void* data) {
  auto* stream = static_cast<IsoStream*>(std::malloc(sizeof(IsoStream)));
  if (stream == nullptr) throw std::bad_alloc();
  stream->iface = iface;
  stream->refcount = 1;
  stream->data = data;
  return stream;
}

// ---- a file of the folder

struct FileData {
  ImageReadState* state;
  const FolderTree* tree;
  uint32_t entry;
  // Doubles as the mark of an open stream: below 0, FileRead refuses and FileClose sets no hash.
  int fd = -1;
  // Bytes handed to libisofs since the last open; the file counts as read whole only when this
  // equals the size the walk saw.
  uint64_t done = 0;
  std::unique_ptr<Sha256Digest> digest;
};

const FolderEntry& EntryOf(const FileData& d) { return d.tree->Entries()[d.entry]; }

// May be called on a stream that is already closed, as open, close and free all do: the descriptor
// is closed once and then marked gone.
void CloseFile(FileData& d) {
  if (d.fd >= 0) ::close(d.fd);
  d.fd = -1;
  d.digest.reset();
}

// Whether the open file is still what the walk saw; else fails the state (the file's path is
// made only then).
bool StillAsWalked(FileData& d, const char* when) {
  const FolderEntry& e = EntryOf(d);
  struct stat st {};
  // Asks the descriptor, not the path, so the answer is about the very file whose bytes are read,
  // even if another takes its name meanwhile.
  if (::fstat(d.fd, &st) != 0) {
    // Kept at once, since building the path and the message may change errno.
    const int error = errno;
    d.state->Fail("cannot check " + d.tree->FullPath(d.entry) + ": " + std::strerror(error));
    return false;
  }
  // Identity comes before size and time, so that another file under the same name is reported as
  // replaced and not as changed.
  if (static_cast<uint64_t>(st.st_dev) != e.device || static_cast<uint64_t>(st.st_ino) != e.inode) {
    d.state->Fail(d.tree->FullPath(d.entry) + " was replaced " + when);
    return false;
  }
  if (static_cast<uint64_t>(st.st_size) != e.size) {
    d.state->Fail(d.tree->FullPath(d.entry) + " changed " + when + ": " + std::to_string(e.size) +
                  " bytes when the folder was read, " + std::to_string(st.st_size) + " now");
    return false;
  }
  // Catches a write that left the size as it was. The comparison is to the nanosecond, on the same
  // figure the walk stored.
  if (Nanoseconds(st.st_mtim) != e.mtimeNs) {
    d.state->Fail(d.tree->FullPath(d.entry) + " was written to " + when);
    return false;
  }
  return true;
}

int FileOpen(IsoStream* stream) {
  auto& d = *static_cast<FileData*>(stream->data);
  return Guard(d.state, [&] {
    // A layout that is only measured is never written; once one file failed, no other is read.
    if (d.state == nullptr || d.state->Failed()) return IsoError(ISO_FILE_CANT_WRITE);
    // A stream may be opened again; whatever an earlier opening left is dropped so that the count
    // and the hash start afresh.
    CloseFile(d);
    const std::string path = d.tree->FullPath(d.entry);
    // When links are not followed, this entry was a regular file at the walk, so a symbolic link
    // now in its place must make the open fail. When they are followed, the path may rightly be a
    // link.
    const int flags = O_RDONLY | O_CLOEXEC | (d.tree->FollowsLinks() ? 0 : O_NOFOLLOW);
    d.fd = ::open(path.c_str(), flags);
    if (d.fd < 0) {
      d.state->Fail(errno == ENOENT ? path + " vanished while its image was made"
                                    : "cannot read " + path + ": " + std::strerror(errno));
      return IsoError(ISO_FILE_CANT_WRITE);
    }
    if (!StillAsWalked(d, "since the folder was read")) {
      CloseFile(d);
      return IsoError(ISO_FILE_CANT_WRITE);
    }
    d.done = 0;
    d.digest = std::make_unique<Sha256Digest>();
    return ISO_SUCCESS;
  });
}

// Hands over the next bytes and hashes them in the same step, so the hash covers exactly what went
// into the image. Gives 0 once the walked size is reached.
int FileRead(IsoStream* stream, void* buffer, size_t count) {
  auto& d = *static_cast<FileData*>(stream->data);
  return Guard(d.state, [&] {
    if (d.fd < 0) return IsoError(ISO_FILE_NOT_OPENED);
    const uint64_t size = EntryOf(d).size;
    // Never more than the walk saw: a file that grew is found at its close.
    const size_t want = static_cast<size_t>(std::min<uint64_t>(count, size - d.done));
    size_t got = 0;
    // read() may give less than asked. With size 5000, done 4096 and count 2048, want is 904; if
    // 500 bytes come first, the loop asks for the other 404.
    while (got < want) {
      const ssize_t n = ::read(d.fd, static_cast<char*>(buffer) + got, want - got);
      if (n < 0 && errno == EINTR) continue;
      if (n < 0) {
        d.state->Fail("reading " + d.tree->FullPath(d.entry) + " failed: " + std::strerror(errno));
        return IsoError(ISO_FILE_READ_ERROR);
      }
      // want stays within the walked size, so an end of file here means the file is now shorter.
      // In the example above the message would say 4596 bytes were read.
      if (n == 0) {
        d.state->Fail(d.tree->FullPath(d.entry) + " shrank while its image was made: " +
                      std::to_string(size) + " bytes when the folder was read, " +
                      std::to_string(d.done + got) + " read");
        return IsoError(ISO_FILE_READ_ERROR);
      }
      got += static_cast<size_t>(n);
    }
    d.digest->Update(buffer, got);
    d.done += got;
    return static_cast<int>(got);
  });
}

int FileClose(IsoStream* stream) {
  auto& d = *static_cast<FileData*>(stream->data);
  return Guard(d.state, [&] {
    // The hash is stored only for a file read to its full size and still unchanged. A stream
    // closed early stores none and fails nothing here; ManifestRead then finds the hash missing.
    // An opened empty file passes with 0 of 0 bytes and gets the hash of no data.
    if (d.fd >= 0 && d.done == EntryOf(d).size && !d.state->Failed() &&
        StillAsWalked(d, "while its image was made")) {
      d.state->SetHash(EntryOf(d).content, d.digest->Finish());
    }
    CloseFile(d);
    // Success even when the check failed: the failure travels through state, which DiscImage::Read
    // looks at before it ends the image.
    return ISO_SUCCESS;
  });
}

// Answered from the walk without touching the file or state, which is what lets a layout be
// measured with a null state.
off_t FileSize(IsoStream* stream) {
  const auto& d = *static_cast<FileData*>(stream->data);
  return static_cast<off_t>(EntryOf(d).size);
}

// Tells libisofs that a stream can be read again with the same result; both open callbacks start
// over from the first byte.
int Repeatable(IsoStream*) { return 1; }

// Two names with content 7 both answer inode 7, so libisofs takes them for one content and writes
// it once.
void FileId(IsoStream* stream, unsigned int* fs, dev_t* dev, ino_t* ino) {
  const auto& d = *static_cast<FileData*>(stream->data);
  *fs = kStreamFsId;
  *dev = 0;
  *ino = EntryOf(d).content;
}

void FileFree(IsoStream* stream) {
  auto* d = static_cast<FileData*>(stream->data);
  CloseFile(*d);
  delete d;
}

// Version 0 of the interface: libisofs compares such streams by their ids.
IsoStreamIface kFileStream = {0,        {'u', 's', 'e', 'r'}, FileOpen, FileClose, FileSize,
                              FileRead, Repeatable, FileId, FileFree, nullptr, nullptr, nullptr,
                              nullptr};

// ---- the manifest

struct ManifestData {
  ImageReadState* state;
  ManifestScope scope;
  // The size announced to libisofs before any hash is known; the text written later must come to
  // exactly this.
  uint64_t bytes;
  uint64_t done = 0;
  // Set while the stream is open, null otherwise.
  std::unique_ptr<Manifest> writer;
  std::unique_ptr<Sha256Digest> digest;
};

int ManifestOpen(IsoStream* stream) {
  auto& d = *static_cast<ManifestData*>(stream->data);
  return Guard(d.state, [&] {
    if (d.state == nullptr || d.state->Failed()) return IsoError(ISO_FILE_CANT_WRITE);
    // The writer keeps the lambda after this call returns, so it captures a copy of the pointer
    // and no local by reference.
    ImageReadState* state = d.state;
    d.writer = std::make_unique<Manifest>(
        d.scope, [state](uint32_t content) { return state->HashOf(content); });
    d.digest = std::make_unique<Sha256Digest>();
    d.done = 0;
    return ISO_SUCCESS;
  });
}

int ManifestRead(IsoStream* stream, void* buffer, size_t count) {
  auto& d = *static_cast<ManifestData*>(stream->data);
  return Guard(d.state, [&] {
    if (!d.writer) return IsoError(ISO_FILE_NOT_OPENED);
    const size_t want = static_cast<size_t>(std::min<uint64_t>(count, d.bytes - d.done));
    const size_t got = d.writer->Read(static_cast<char*>(buffer), want);
    // Text that ends before its laid out size and a hash not yet stored both end the image: either
    // way the manifest would not match the disc.
    if (got < want || d.writer->MissingHash()) {
      d.state->Fail("a file of this disc was not read whole before its manifest was written");
      return IsoError(ISO_FILE_READ_ERROR);
    }
    d.digest->Update(buffer, got);
    d.done += got;
    return static_cast<int>(got);
  });
}

int ManifestClose(IsoStream* stream) {
  auto& d = *static_cast<ManifestData*>(stream->data);
  return Guard(d.state, [&] {
    char more = 0;
    if (d.writer && d.done == d.bytes && !d.state->Failed()) {
      // All laid out bytes are out, so asking for one more must give nothing; a byte here means
      // the text is longer than its place in the image.
      if (d.writer->Read(&more, 1) != 0) {
        d.state->Fail("the manifest came out longer than laid out");
      } else {
        // Published only after the length check, because DiscImage::Read takes a non-empty
        // manifest hash as the sign that the manifest was written whole.
        const Sha256 hash = d.digest->Finish();
        d.state->SetManifestHash(HexOf(hash));
      }
    }
    d.writer.reset();
    d.digest.reset();
    return ISO_SUCCESS;
  });
}

off_t ManifestSize(IsoStream* stream) {
  return static_cast<off_t>(static_cast<ManifestData*>(stream->data)->bytes);
}

void ManifestId(IsoStream*, unsigned int* fs, dev_t* dev, ino_t* ino) {
  *fs = kStreamFsId;
  *dev = 0;
  *ino = kManifestId;
}

void ManifestFree(IsoStream* stream) { delete static_cast<ManifestData*>(stream->data); }

IsoStreamIface kManifestStream = {0,          {'u', 's', 'e', 'r'}, ManifestOpen, ManifestClose,
                                  ManifestSize, ManifestRead, Repeatable, ManifestId, ManifestFree,
                                  nullptr,      nullptr,      nullptr,    nullptr};

}  // namespace

// One slot more than there are contents, so that a content number is its own index: 3 contents use
// slots 1 to 3, and slot 0 stays empty.
ImageReadState::ImageReadState(const FolderTree& tree)
    : hashes_(tree.Contents() + 1), hashed_(tree.Contents() + 1, false) {}

void ImageReadState::Fail(const std::string& why) {
  std::lock_guard<std::mutex> lock(mutex_);
  // Later failures often follow from the first, which names the real cause. The text is set before
  // the flag, so a thread that sees Failed() also finds the reason.
  if (failure_.empty()) failure_ = why;
  failed_.store(true);
}

std::string ImageReadState::Failure() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return failure_;
}

// Takes no lock, so it must stay on the writer thread, as must HashOf.
void ImageReadState::SetHash(uint32_t content, const Sha256& hash) {
  if (content >= hashes_.size()) return;
  hashes_[content] = hash;
  hashed_[content] = true;
}

const unsigned char* ImageReadState::HashOf(uint32_t content) const {
  if (content >= hashes_.size() || !hashed_[content]) return nullptr;
  // The pointer stays good as long as this object: the vector is never resized after construction.
  return hashes_[content].data();
}

void ImageReadState::SetManifestHash(const std::string& hex) {
  std::lock_guard<std::mutex> lock(mutex_);
  manifestHash_ = hex;
}

std::string ImageReadState::ManifestHash() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return manifestHash_;
}

// Keeps the address of tree and the state pointer, so both must outlive the stream.
IsoStream* NewFileStream(ImageReadState* state, const FolderTree& tree, uint32_t entry) {
  auto data = std::make_unique<FileData>();
  data->state = state;
  data->tree = &tree;
  data->entry = entry;
  IsoStream* stream = NewStream(&kFileStream, data.get());
  // Given up only once the stream holds it; if NewStream throws, the unique_ptr still frees the
  // data.
  data.release();
  return stream;
}

IsoStream* NewManifestStream(ImageReadState* state, const ManifestScope& scope, uint64_t bytes) {
  auto data = std::make_unique<ManifestData>();
  data->state = state;
  data->scope = scope;
  data->bytes = bytes;
  IsoStream* stream = NewStream(&kManifestStream, data.get());
  data.release();
  return stream;
}

}  // namespace tavonet::discimage
