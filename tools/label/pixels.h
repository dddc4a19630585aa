// SPDX-License-Identifier: GPL-2.0-or-later
// Pixels as the label library passes them between its decoders, its canvas and its writers.
#ifndef TAVONET_TOOLS_LABEL_PIXELS_H
#define TAVONET_TOOLS_LABEL_PIXELS_H

#include <cstdint>
#include <vector>

namespace tavonet::label {

// width x height pixels, one 32-bit word each, 0xAARRGGBB with the colour premultiplied by
// alpha (cairo's ARGB32 layout), rows top to bottom without padding. A label's own pixels are
// opaque.
struct Pixels {
  int width = 0;
  int height = 0;
  std::vector<uint32_t> words;
};

}  // namespace tavonet::label

#endif  // TAVONET_TOOLS_LABEL_PIXELS_H
