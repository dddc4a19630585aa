// SPDX-License-Identifier: GPL-2.0-or-later
// Generating the demo's image and label.
#include "demo_media.h"

#include <cmath>

#include "label/bitmap_files.h"

namespace tavonet::tool {

// Makes the demo's image and label by arithmetic alone, with no input files. The image is a
// fixed-seed number sequence, and RunDemo keeps both results to compare them with what the
// simulator spooled.
std::vector<uint8_t> MakeDemoImage(size_t size) {
  std::vector<uint8_t> image(size);
  uint64_t state = 0x9E3779B97F4A7C15ull;  // xorshift64*
  for (size_t i = 0; i < size; i += 8) {
    state ^= state >> 12;
    state ^= state << 25;
    state ^= state >> 27;
    const uint64_t word = state * 0x2545F4914F6CDD1Dull;
    // Low byte first; the bound on i + k cuts the last word short, so size 10 takes 8 bytes, then
    // 2.
    for (size_t k = 0; k < 8 && i + k < size; ++k) image[i + k] = static_cast<uint8_t>(word >> (8 * k));
  }
  return image;
}

std::vector<uint8_t> MakeDemoLabel(int side) {
  label::Pixels pixels;
  pixels.width = side;
  pixels.height = side;
  pixels.words.reserve(static_cast<size_t>(side) * static_cast<size_t>(side));
  const double centre = (side - 1) / 2.0;
  const double outer = side / 2.0;
  const double hole = side * 0.075;
  for (int y = 0; y < side; ++y) {
    for (int x = 0; x < side; ++x) {
      const double r = std::hypot(x - centre, y - centre);
      uint32_t rgb = 0xFFFFFF;  // white outside the disc and in the hole
      if (r < outer && r > hole) {
        // The hole's radius exceeds one ring's width, so ring runs from 1 to 7 and each colour
        // fits a byte: red 65 to 215, blue 210 down to 90.
        const int ring = static_cast<int>(r / (outer / 8.0));
        const uint32_t red = static_cast<uint8_t>(40 + 25 * ring);
        const uint32_t green = static_cast<uint8_t>(90 + 15 * (ring % 3));
        const uint32_t blue = static_cast<uint8_t>(230 - 20 * ring);
        rgb = (red << 16) | (green << 8) | blue;
      }
      pixels.words.push_back(0xFF000000u | rgb);
    }
  }
  // Rows run top to bottom here; the BMP holds them bottom-up.
  return label::EncodeBmp24(pixels);
}

}  // namespace tavonet::tool
