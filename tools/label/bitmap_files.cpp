// SPDX-License-Identifier: GPL-2.0-or-later
// Writing and checking 24-bit BMPs; PNG through cairo.
#include "bitmap_files.h"

#include <cairo.h>

namespace tavonet::label {
namespace {

// Turns rows of 32-bit pixel words into an uncompressed 24-bit BMP or a PNG in memory, and checks
// that a BMP has exactly the layout written here. Encoder and check share the header size and the
// row padding, so a change to the layout has to be made in both. The PNG path hands the same words
// to cairo and collects what it streams out.
constexpr uint32_t kHeadersBytes = 14 + 40;
constexpr uint32_t kPixelsPerMetre = 2835;  // 72 dpi

// Rounds a row up to a multiple of four bytes, as BMP requires: width 5 gives 15 bytes, stored as
// 16; width 4 gives 12 and needs no padding.
uint32_t RowBytes(int width) { return (static_cast<uint32_t>(width) * 3 + 3) & ~3u; }

// Lowest byte first, whatever the machine's own order: 54 in four bytes becomes 36 00 00 00 in
// hex.
void PutLe(std::vector<uint8_t>& out, uint32_t value, int bytes) {
  for (int i = 0; i < bytes; ++i) out.push_back(static_cast<uint8_t>(value >> (8 * i)));
}

// Does not check the range: the caller must make sure that at + bytes lies within the vector.
uint32_t GetLe(const std::vector<uint8_t>& in, size_t at, int bytes) {
  uint32_t value = 0;
  for (int i = bytes - 1; i >= 0; --i) value = (value << 8) | in[at + static_cast<size_t>(i)];
  return value;
}

}  // namespace

std::vector<uint8_t> EncodeBmp24(const Pixels& pixels) {
  const uint32_t rowBytes = RowBytes(pixels.width);
  const uint32_t pixelBytes = rowBytes * static_cast<uint32_t>(pixels.height);
  std::vector<uint8_t> bmp;
  bmp.reserve(kHeadersBytes + pixelBytes);
  bmp.push_back('B');
  bmp.push_back('M');
  PutLe(bmp, kHeadersBytes + pixelBytes, 4);
  PutLe(bmp, 0, 4);
  PutLe(bmp, kHeadersBytes, 4);
  PutLe(bmp, 40, 4);
  PutLe(bmp, static_cast<uint32_t>(pixels.width), 4);
  PutLe(bmp, static_cast<uint32_t>(pixels.height), 4);
  PutLe(bmp, 1, 2);   // planes
  PutLe(bmp, 24, 2);  // bits per pixel
  PutLe(bmp, 0, 4);   // no compression
  PutLe(bmp, pixelBytes, 4);
  PutLe(bmp, kPixelsPerMetre, 4);
  PutLe(bmp, kPixelsPerMetre, 4);
  PutLe(bmp, 0, 4);
  PutLe(bmp, 0, 4);
  // A positive height in the header means the bottom row is stored first, so the rows are walked
  // backwards.
  for (int y = pixels.height - 1; y >= 0; --y) {
    const uint32_t* row = pixels.words.data() + static_cast<size_t>(y) * static_cast<size_t>(pixels.width);
    for (int x = 0; x < pixels.width; ++x) {
      // Blue, green, red: the low three bytes of the word in BMP order. The top byte is dropped.
      bmp.push_back(static_cast<uint8_t>(row[x]));
      bmp.push_back(static_cast<uint8_t>(row[x] >> 8));
      bmp.push_back(static_cast<uint8_t>(row[x] >> 16));
    }
    for (uint32_t pad = static_cast<uint32_t>(pixels.width) * 3; pad < rowBytes; ++pad) bmp.push_back(0);
  }
  return bmp;
}

// Returns an empty string when the bitmap fits. For 5 by 2 pixels the length must be 54 + 2 * 16 =
// 86 bytes. Resolution and colour counts are not compared.
std::string Bmp24Problem(const std::vector<uint8_t>& bmp, int width, int height) {
  if (width <= 0 || height <= 0) return "no size";
  const uint64_t pixelBytes = static_cast<uint64_t>(RowBytes(width)) * static_cast<uint64_t>(height);
  // Comes before any byte is read: a matching length proves that the whole header is there for the
  // lookups below.
  if (bmp.size() != kHeadersBytes + pixelBytes) return "its length is not that of its pixels";
  struct Field {
    size_t at;
    int bytes;
    uint64_t want;
    const char* name;
  };
  const Field fields[] = {
      {2, 4, bmp.size(), "file size"},
      {10, 4, kHeadersBytes, "pixel offset"},
      {14, 4, 40, "info header size"},
      {18, 4, static_cast<uint64_t>(width), "width"},
      {22, 4, static_cast<uint64_t>(height), "height"},
      {26, 2, 1, "planes"},
      {28, 2, 24, "bits per pixel"},
      {30, 4, 0, "compression"},
      {34, 4, pixelBytes, "pixel bytes"},
  };
  if (bmp[0] != 'B' || bmp[1] != 'M') return "no BM signature";
  for (const Field& f : fields) {
    if (GetLe(bmp, f.at, f.bytes) != f.want) return std::string("wrong ") + f.name;
  }
  return "";
}

std::vector<uint8_t> EncodePng(const Pixels& pixels) {
  std::vector<uint8_t> png;
  // cairo reads the words; it writes nothing into them.
  cairo_surface_t* surface = cairo_image_surface_create_for_data(
      reinterpret_cast<unsigned char*>(const_cast<uint32_t*>(pixels.words.data())),
      CAIRO_FORMAT_RGB24, pixels.width, pixels.height, pixels.width * 4);
  // A surface that could not be created carries its error into this call, so the one status covers
  // creation and writing.
  const cairo_status_t status = cairo_surface_write_to_png_stream(
      surface,
      [](void* closure, const unsigned char* data, unsigned int length) {
        auto* out = static_cast<std::vector<uint8_t>*>(closure);
        out->insert(out->end(), data, data + length);
        return CAIRO_STATUS_SUCCESS;
      },
      &png);
  cairo_surface_destroy(surface);
  // A failure midway may leave part of a PNG behind; clearing it makes an empty result the sign of
  // failure.
  if (status != CAIRO_STATUS_SUCCESS) png.clear();
  return png;
}

}  // namespace tavonet::label
