// SPDX-License-Identifier: GPL-2.0-or-later
// Artwork for a label: a file read whole (up to a limit) and its format, told by its first
// bytes rather than by its name.
#ifndef TAVONET_TOOLS_LABEL_ARTWORK_H
#define TAVONET_TOOLS_LABEL_ARTWORK_H

#include <cstddef>
#include <optional>
#include <string>

namespace tavonet::label {

// The largest artwork file that is read (a label's artwork is a picture or a page, not a
// library of them).
constexpr size_t kMaxArtworkBytes = 64u << 20;

enum class ArtworkFormat {
  kUnknown,
  kBmp,   // "BM": a bitmap the server takes as it is
  kPng,   // the PNG signature
  kJpeg,  // FF D8 FF
  kSvg,   // text (after a UTF-8 byte-order mark and white space) that opens with '<' and holds
          // "<svg" within its first 64 KiB
  kPdf,   // "%PDF-"
};

// "BMP", "PNG", "JPEG", "SVG", "PDF", "unknown".
const char* FormatName(ArtworkFormat format);

// The format of a file from its first bytes (the whole file for an SVG held in 64 KiB).
ArtworkFormat IdentifyArtwork(const std::string& head);

struct Artwork {
  std::string path;   // as given, for messages
  std::string bytes;  // the whole file
  ArtworkFormat format = ArtworkFormat::kUnknown;
};

// Reads path whole. nullopt with *why set (without the path: "is empty", "cannot be read:
// ...", "is larger than 64 MiB ...", "is not a PNG, JPEG, SVG, PDF or BMP file") when it is not
// a regular file that can be read, is empty or too large, or is of no format above.
std::optional<Artwork> LoadArtwork(const std::string& path, std::string* why);

}  // namespace tavonet::label

#endif  // TAVONET_TOOLS_LABEL_ARTWORK_H
