// Generating the demo's image and label.
#include "demo_media.h"

#include <cmath>

namespace tavonet::tool {
namespace {

void PutLe(std::vector<uint8_t>& out, uint32_t value, int bytes) {
  for (int i = 0; i < bytes; ++i) out.push_back(static_cast<uint8_t>(value >> (8 * i)));
}

}  // namespace

std::vector<uint8_t> MakeDemoImage(size_t size) {
  std::vector<uint8_t> image(size);
  uint64_t state = 0x9E3779B97F4A7C15ull;  // xorshift64*
  for (size_t i = 0; i < size; i += 8) {
    state ^= state >> 12;
    state ^= state << 25;
    state ^= state >> 27;
    const uint64_t word = state * 0x2545F4914F6CDD1Dull;
    for (size_t k = 0; k < 8 && i + k < size; ++k) image[i + k] = static_cast<uint8_t>(word >> (8 * k));
  }
  return image;
}

std::vector<uint8_t> MakeDemoLabel(int side) {
  const uint32_t rowBytes = (static_cast<uint32_t>(side) * 3 + 3) & ~3u;
  const uint32_t pixelBytes = rowBytes * static_cast<uint32_t>(side);
  std::vector<uint8_t> bmp;
  bmp.reserve(54 + pixelBytes);
  // BITMAPFILEHEADER
  bmp.push_back('B');
  bmp.push_back('M');
  PutLe(bmp, 54 + pixelBytes, 4);
  PutLe(bmp, 0, 4);
  PutLe(bmp, 54, 4);
  // BITMAPINFOHEADER: bottom-up rows, 24 bits, no compression, 2835 pixels per metre (72 dpi)
  PutLe(bmp, 40, 4);
  PutLe(bmp, static_cast<uint32_t>(side), 4);
  PutLe(bmp, static_cast<uint32_t>(side), 4);
  PutLe(bmp, 1, 2);
  PutLe(bmp, 24, 2);
  PutLe(bmp, 0, 4);
  PutLe(bmp, pixelBytes, 4);
  PutLe(bmp, 2835, 4);
  PutLe(bmp, 2835, 4);
  PutLe(bmp, 0, 4);
  PutLe(bmp, 0, 4);
  const double centre = (side - 1) / 2.0;
  const double outer = side / 2.0;
  const double hole = side * 0.075;
  for (int y = 0; y < side; ++y) {
    for (int x = 0; x < side; ++x) {
      const double r = std::hypot(x - centre, y - centre);
      uint8_t b = 255, g = 255, red = 255;  // white outside the disc and in the hole
      if (r < outer && r > hole) {
        const int ring = static_cast<int>(r / (outer / 8.0));
        red = static_cast<uint8_t>(40 + 25 * ring);
        g = static_cast<uint8_t>(90 + 15 * (ring % 3));
        b = static_cast<uint8_t>(230 - 20 * ring);
      }
      bmp.push_back(b);
      bmp.push_back(g);
      bmp.push_back(red);
    }
    for (uint32_t pad = static_cast<uint32_t>(side) * 3; pad < rowBytes; ++pad) bmp.push_back(0);
  }
  return bmp;
}

}  // namespace tavonet::tool
