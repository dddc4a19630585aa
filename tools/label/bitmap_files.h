// SPDX-License-Identifier: GPL-2.0-or-later
// The files a label's pixels are written as: the 24-bit BMP a burn server takes (written
// here: two headers and rows) and a PNG preview (cairo's writer).
#ifndef TAVONET_TOOLS_LABEL_BITMAP_FILES_H
#define TAVONET_TOOLS_LABEL_BITMAP_FILES_H

#include <cstdint>
#include <string>
#include <vector>

#include "pixels.h"

namespace tavonet::label {

// An uncompressed 24-bit BMP of pixels (their alpha ignored): a 14-byte file header, a 40-byte
// BITMAPINFOHEADER (bottom-up rows, 2835 pixels per metre), then the rows, blue-green-red,
// each padded to 4 bytes.
std::vector<uint8_t> EncodeBmp24(const Pixels& pixels);

// "" when bmp is such a file of width x height pixels, every header field consistent with its
// length; else what is wrong.
std::string Bmp24Problem(const std::vector<uint8_t>& bmp, int width, int height);

// A PNG of pixels (RGB, alpha ignored); empty when cairo could not write it.
std::vector<uint8_t> EncodePng(const Pixels& pixels);

}  // namespace tavonet::label

#endif  // TAVONET_TOOLS_LABEL_BITMAP_FILES_H
