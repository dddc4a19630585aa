// SPDX-License-Identifier: GPL-2.0-or-later
// PNG and JPEG pictures decoded by libpng and libjpeg, with their declared size checked before
// a pixel is decoded, so that a small file declaring a huge picture (a decompression bomb)
// costs nothing.
#ifndef TAVONET_TOOLS_LABEL_PICTURE_DECODER_H
#define TAVONET_TOOLS_LABEL_PICTURE_DECODER_H

#include <cstdint>
#include <optional>
#include <string>

#include "artwork.h"
#include "pixels.h"

namespace tavonet::label {

// The most pixels (declared width x height) and the longest side a picture may have: a 50
// megapixel photo decodes into 200 MB.
constexpr uint64_t kMaxPicturePixels = 50'000'000;
constexpr int kMaxPictureSide = 30'000;

struct PictureSize {
  int width = 0;
  int height = 0;
};

// The size a PNG or JPEG declares in its header, read without decoding the picture. nullopt
// with *why set when the header cannot be read ("is truncated or corrupt: ...") or format is
// neither.
std::optional<PictureSize> DeclaredSize(const std::string& bytes, ArtworkFormat format,
                                        std::string* why);

// "" when a picture of that size may be decoded; else why not ("declares 100000 x 100000
// pixels, more than the 50 megapixels ...").
std::string PictureSizeProblem(const PictureSize& size);

// Decodes a PNG or JPEG (format), refusing it by its declared size (PictureSizeProblem) before
// decoding. A JPEG is decoded at the smallest of 1/1, 1/2, 1/4 and 1/8 of its size that still
// covers the scale at which it fits a box of boxWidth x boxHeight. A truncated or corrupt file
// (libjpeg's warnings included: it would fill what is missing with grey) gives nullopt with
// *why set, in one line.
std::optional<Pixels> DecodePicture(const std::string& bytes, ArtworkFormat format, int boxWidth,
                                     int boxHeight, std::string* why);

}  // namespace tavonet::label

#endif  // TAVONET_TOOLS_LABEL_PICTURE_DECODER_H
