// SPDX-License-Identifier: GPL-2.0-or-later
// The capacity of one disc of a set: a named medium or a size, in whole 2 KiB sectors.
#ifndef TAVONET_TOOLS_DISCIMAGE_MEDIUM_H
#define TAVONET_TOOLS_DISCIMAGE_MEDIUM_H

#include <cstdint>
#include <string>

namespace tavonet::discimage {

// Bytes of one ISO 9660 sector; images and capacities are whole sectors.
constexpr uint64_t kSectorBytes = 2048;

// Parses a medium: "cd" (80-minute CD-R, 360,000 sectors), "dvd" (DVD±R, 2,295,104), "dvd-dl"
// (DVD+R DL, 4,171,712), "bd" (BD-R, 12,219,392) or "bd-dl" (BD-R DL, 24,438,784); or a size,
// digits with an optional K, M, G or T (powers of 1024; "20M", "25G"), rounded down to whole
// sectors. Names and suffixes are case-insensitive. False with *why set ("'2X' is neither a
// medium (cd, dvd, dvd-dl, bd, bd-dl) nor a size such as 700M") when text is neither, or the
// size is under kMinimumDiscBytes or over 2^53.
bool ParseMedium(const std::string& text, uint64_t* bytes, std::string* why);

// The smallest capacity taken: 1 MiB, room for an image's own structures and some files.
constexpr uint64_t kMinimumDiscBytes = 1024 * 1024;

}  // namespace tavonet::discimage

#endif  // TAVONET_TOOLS_DISCIMAGE_MEDIUM_H
