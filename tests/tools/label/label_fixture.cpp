// SPDX-License-Identifier: GPL-2.0-or-later
// Label test fixtures: files, pixels through cairo, bomb headers through zlib's CRC.
#include "label_fixture.h"

#include <cairo.h>
#include <gtest/gtest.h>
#include <zlib.h>

#include <cstdlib>

namespace tavonet::label::testing {

// Supplies label tests with artwork, pixels and encoded bytes. Pixels hold one 32-bit word per
// pixel, row after row without padding, with the colour in the low 24 bits; the cairo reader and
// writer, ColourAt and Compare all rely on that layout. Artwork comes from fixture files or
// straight from bytes, and PngDeclaring and Base64 build their output in memory.
std::string FixturePath(const std::string& name) {
  return std::string(TAVONET_LABEL_FIXTURES) + "/" + name;
}

Artwork FixtureArtwork(const std::string& name) {
  std::string why;
  std::optional<Artwork> artwork = LoadArtwork(FixturePath(name), &why);
  EXPECT_TRUE(artwork) << name << " " << why;
  // A failed load is recorded as a test failure, but the test goes on with an empty Artwork.
  return artwork ? *artwork : Artwork{};
}

Artwork ArtworkOf(const std::string& bytes, const std::string& path) {
  Artwork artwork;
  artwork.path = path;
  artwork.bytes = bytes;
  // The format comes from the bytes alone; path is just carried along and need not name a file.
  artwork.format = IdentifyArtwork(bytes);
  return artwork;
}

uint32_t ColourAt(const Pixels& pixels, int x, int y) {
  // In an image 10 wide, (3, 2) is word 23. at() throws past the last word, but an x beyond the
  // width would land in a later row. The mask drops the top byte.
  return pixels.words.at(static_cast<size_t>(y) * static_cast<size_t>(pixels.width) +
                         static_cast<size_t>(x)) &
         0xFFFFFFu;
}

bool Near(uint32_t a, uint32_t b, int tolerance) {
  for (int shift = 0; shift < 24; shift += 8) {
    // Each channel is judged by itself and the limit is inclusive: 0x102030 and 0x122030 are near
    // at tolerance 2, not at 1.
    if (std::abs(static_cast<int>((a >> shift) & 0xFF) - static_cast<int>((b >> shift) & 0xFF)) >
        tolerance) {
      return false;
    }
  }
  return true;
}

// A file that cairo cannot read gives Pixels without words, not a test failure.
Pixels ReadPngWithCairo(const std::string& path) {
  Pixels pixels;
  cairo_surface_t* surface = cairo_image_surface_create_from_png(path.c_str());
  if (cairo_surface_status(surface) == CAIRO_STATUS_SUCCESS) {
    cairo_surface_flush(surface);
    pixels.width = cairo_image_surface_get_width(surface);
    pixels.height = cairo_image_surface_get_height(surface);
    const int stride = cairo_image_surface_get_stride(surface);
    const unsigned char* data = cairo_image_surface_get_data(surface);
    for (int y = 0; y < pixels.height; ++y) {
      // Cairo's stride may be wider than the pixels, so rows are copied one by one to leave the
      // padding out.
      const uint32_t* row = reinterpret_cast<const uint32_t*>(data + static_cast<size_t>(y) * stride);
      pixels.words.insert(pixels.words.end(), row, row + pixels.width);
    }
  }
  cairo_surface_destroy(surface);
  return pixels;
}

bool WritePngWithCairo(const Pixels& pixels, const std::string& path) {
  // The surface borrows the words without copying them, so pixels must outlive it. The cast only
  // satisfies cairo's signature; writing the PNG reads the data.
  cairo_surface_t* surface = cairo_image_surface_create_for_data(
      reinterpret_cast<unsigned char*>(const_cast<uint32_t*>(pixels.words.data())),
      CAIRO_FORMAT_RGB24, pixels.width, pixels.height, pixels.width * 4);
  const bool ok = cairo_surface_write_to_png(surface, path.c_str()) == CAIRO_STATUS_SUCCESS;
  cairo_surface_destroy(surface);
  return ok;
}

Difference Compare(const Pixels& a, const Pixels& b) {
  Difference d;
  // Different sizes or no pixels leave d at its defaults, with nothing measured.
  if (a.width != b.width || a.height != b.height || a.words.empty()) return d;
  size_t far = 0;
  double sum = 0;
  for (size_t i = 0; i < a.words.size(); ++i) {
    int worst = 0;
    for (int shift = 0; shift < 24; shift += 8) {
      const int delta = std::abs(static_cast<int>((a.words[i] >> shift) & 0xFF) -
                                 static_cast<int>((b.words[i] >> shift) & 0xFF));
      worst = std::max(worst, delta);
      sum += delta;
    }
    // A pixel is far when its worst channel differs by 49 or more. With two pixels, one equal and
    // one off by 60 in a single channel, farShare is 0.5 and meanChannel 60 / 6 = 10.
    if (worst > 48) ++far;
  }
  d.farShare = static_cast<double>(far) / a.words.size();
  d.meanChannel = sum / (3.0 * a.words.size());
  return d;
}

// The size is only claimed: IDAT is empty, so the file is 57 bytes whatever width and height say.
std::string PngDeclaring(uint32_t width, uint32_t height) {
  const auto be32 = [](uint32_t v) {
    return std::string{static_cast<char>(v >> 24), static_cast<char>(v >> 16),
                       static_cast<char>(v >> 8), static_cast<char>(v)};
  };
  const auto chunk = [&](const std::string& type, const std::string& data) {
    const std::string body = type + data;
    // The CRC covers type and data, while the length written before them counts the data alone.
    const uLong crc = crc32(0L, reinterpret_cast<const Bytef*>(body.data()),
                            static_cast<uInt>(body.size()));
    return be32(static_cast<uint32_t>(data.size())) + body + be32(static_cast<uint32_t>(crc));
  };
  // 8 bits, truecolour with alpha, deflate, no filter choice, no interlace.
  const std::string ihdr = be32(width) + be32(height) + std::string("\x08\x06\x00\x00\x00", 5);
  return std::string("\x89PNG\r\n\x1A\n", 8) + chunk("IHDR", ihdr) + chunk("IDAT", "") +
         chunk("IEND", "");
}

std::string Base64(const std::string& bytes) {
  static const char kDigits[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
  std::string out;
  for (size_t i = 0; i < bytes.size(); i += 3) {
    // The unsigned char cast keeps bytes from 0x80 up from being sign-extended into the other bits
    // of the group.
    uint32_t group = static_cast<uint32_t>(static_cast<unsigned char>(bytes[i])) << 16;
    if (i + 1 < bytes.size()) group |= static_cast<uint32_t>(static_cast<unsigned char>(bytes[i + 1])) << 8;
    if (i + 2 < bytes.size()) group |= static_cast<unsigned char>(bytes[i + 2]);
    const size_t left = bytes.size() - i;
    out += kDigits[(group >> 18) & 0x3F];
    out += kDigits[(group >> 12) & 0x3F];
    // Missing bytes count as zero bits and their digits become '=': "M" gives "TQ==" and "Ma"
    // gives "TWE=".
    out += left > 1 ? kDigits[(group >> 6) & 0x3F] : '=';
    out += left > 2 ? kDigits[group & 0x3F] : '=';
  }
  return out;
}

}  // namespace tavonet::label::testing
