// SPDX-License-Identifier: GPL-2.0-or-later
// Reading artwork files and telling their format.
#include "artwork.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstring>

namespace tavonet::label {
namespace {

// Accepts an artwork file only when its content matches a known format, and hands it back with its
// bytes in memory. Once the file is open, size check and reads use the same descriptor, so
// renaming the path midway cannot swap the file. Later failures gather in one error string, which
// lets the descriptor be closed in a single place before the format is told.
constexpr size_t kSvgSniffBytes = 64 * 1024;

bool StartsWith(const std::string& text, const char* start, size_t length) {
  return text.size() >= length && text.compare(0, length, start, length) == 0;
}

// The search window counts from the start of the file, byte-order mark and white space included,
// so "<svg" must end within it. An XML declaration or comment may come first: "\n<?xml ...?><svg"
// passes.
bool LooksLikeSvg(const std::string& head) {
  size_t at = StartsWith(head, "\xEF\xBB\xBF", 3) ? 3 : 0;
  while (at < head.size() && (head[at] == ' ' || head[at] == '\t' || head[at] == '\r' ||
                              head[at] == '\n')) {
    ++at;
  }
  if (at >= head.size() || head[at] != '<') return false;
  return head.substr(0, kSvgSniffBytes).find("<svg") != std::string::npos;
}

}  // namespace

const char* FormatName(ArtworkFormat format) {
  switch (format) {
    case ArtworkFormat::kBmp: return "BMP";
    case ArtworkFormat::kPng: return "PNG";
    case ArtworkFormat::kJpeg: return "JPEG";
    case ArtworkFormat::kSvg: return "SVG";
    case ArtworkFormat::kPdf: return "PDF";
    case ArtworkFormat::kUnknown: break;
  }
  return "unknown";
}

// No two tests can match the same bytes, since each format starts with a different byte; the order
// only leaves the one test that searches text for last.
ArtworkFormat IdentifyArtwork(const std::string& head) {
  if (StartsWith(head, "\x89PNG\r\n\x1A\n", 8)) return ArtworkFormat::kPng;
  if (StartsWith(head, "\xFF\xD8\xFF", 3)) return ArtworkFormat::kJpeg;
  if (StartsWith(head, "%PDF-", 5)) return ArtworkFormat::kPdf;
  if (StartsWith(head, "BM", 2)) return ArtworkFormat::kBmp;
  if (LooksLikeSvg(head)) return ArtworkFormat::kSvg;
  return ArtworkFormat::kUnknown;
}

std::optional<Artwork> LoadArtwork(const std::string& path, std::string* why) {
  const std::string tooLarge = "is larger than " + std::to_string(kMaxArtworkBytes >> 20) +
                               " MiB, the most a label's artwork may be";
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) {
    *why = std::string("cannot be read: ") + std::strerror(errno);
    return std::nullopt;
  }
  Artwork artwork;
  artwork.path = path;
  std::string error;
  struct stat st {};
  if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
    error = "is not a regular file";
  } else if (static_cast<uint64_t>(st.st_size) > kMaxArtworkBytes) {
    error = tooLarge;
  } else {
    // Read to the end, however the file changed since fstat, up to one byte past the limit.
    std::string& bytes = artwork.bytes;
    // The size from fstat is only a first guess. A file of 10000 bytes fills the buffer, which
    // grows to 20000, and the next read returns 0 and ends the loop.
    bytes.resize(std::max<size_t>(static_cast<size_t>(st.st_size), 4096));
    size_t done = 0;
    while (error.empty()) {
      if (done == bytes.size()) {
        if (bytes.size() > kMaxArtworkBytes) break;
        // The cap leaves room for one byte beyond the limit: a file of exactly the limit still
        // meets its end here, while a longer one fills that byte and is refused below.
        bytes.resize(std::min(bytes.size() * 2, kMaxArtworkBytes + 1));
      }
      const ssize_t n = ::read(fd, &bytes[done], bytes.size() - done);
      if (n < 0 && errno == EINTR) continue;
      if (n < 0) error = std::string("cannot be read: ") + std::strerror(errno);
      if (n <= 0) break;
      done += static_cast<size_t>(n);
    }
    // Cuts off the unused zero bytes of the buffer, so the size is what was really read.
    bytes.resize(done);
    if (error.empty() && done > kMaxArtworkBytes) error = tooLarge;
    if (error.empty() && done == 0) error = "is empty";
  }
  ::close(fd);
  if (error.empty()) {
    artwork.format = IdentifyArtwork(artwork.bytes);
    if (artwork.format == ArtworkFormat::kUnknown) error = "is not a PNG, JPEG, SVG, PDF or BMP file";
  }
  if (!error.empty()) {
    *why = error;
    return std::nullopt;
  }
  return artwork;
}

}  // namespace tavonet::label
