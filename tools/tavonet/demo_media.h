// SPDX-License-Identifier: GPL-2.0-or-later
// The demo's generated media: a disc image of pseudo-random bytes and a label bitmap.
#ifndef TAVONET_TOOLS_TAVONET_DEMO_MEDIA_H
#define TAVONET_TOOLS_TAVONET_DEMO_MEDIA_H

#include <cstddef>
#include <cstdint>
#include <vector>

namespace tavonet::tool {

// size bytes of a fixed pseudo-random sequence (the same for the same size).
std::vector<uint8_t> MakeDemoImage(size_t size);

// A 24-bit uncompressed BMP of side x side pixels: a disc with rings around its hole.
std::vector<uint8_t> MakeDemoLabel(int side);

}  // namespace tavonet::tool

#endif  // TAVONET_TOOLS_TAVONET_DEMO_MEDIA_H
