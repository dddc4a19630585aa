// SPDX-License-Identifier: GPL-2.0-or-later
// What the label tests share: the fixture files, pixels read back, and artwork made in memory.
#ifndef TAVONET_TESTS_TOOLS_LABEL_LABEL_FIXTURE_H
#define TAVONET_TESTS_TOOLS_LABEL_LABEL_FIXTURE_H

#include <cstdint>
#include <string>

#include "label/artwork.h"
#include "label/pixels.h"
#include "process_runner.h"

namespace tavonet::label::testing {

// A file's bytes ("" when it cannot be read), as the other tool tests read them.
using tavonet::testing::ReadFileText;

// A file of tests/tools/label/fixtures.
std::string FixturePath(const std::string& name);
// The fixture file loaded as artwork (its format told by LoadArtwork); fails the test if not.
Artwork FixtureArtwork(const std::string& name);
// Artwork of these bytes, its format told by IdentifyArtwork.
Artwork ArtworkOf(const std::string& bytes, const std::string& path = "art");

// The colour of a pixel, 0xRRGGBB.
uint32_t ColourAt(const Pixels& pixels, int x, int y);
// Whether two colours differ by at most tolerance in each channel.
bool Near(uint32_t a, uint32_t b, int tolerance = 24);

// A PNG file read by cairo's own reader, as pixels; empty when it cannot be read.
Pixels ReadPngWithCairo(const std::string& path);
// Pixels written as a PNG by cairo; false when that failed.
bool WritePngWithCairo(const Pixels& pixels, const std::string& path);

// How far two images of one size lie apart: the share of pixels with a channel off by more
// than 48, and the mean difference over every channel of every pixel.
struct Difference {
  double farShare = 1.0;
  double meanChannel = 255.0;
};
Difference Compare(const Pixels& a, const Pixels& b);

// A PNG of only a signature and an IHDR (with its CRC) declaring width x height, then an
// empty IDAT and IEND: what a decompression bomb's header looks like.
std::string PngDeclaring(uint32_t width, uint32_t height);

// bytes in base64 (for data: URLs).
std::string Base64(const std::string& bytes);

}  // namespace tavonet::label::testing

#endif  // TAVONET_TESTS_TOOLS_LABEL_LABEL_FIXTURE_H
