// SPDX-License-Identifier: GPL-2.0-or-later
// The shape of a label bitmap: its size in pixels and the printable ring of the disc, with the
// parsers of their option texts ("1400x1400", "118:22").
#ifndef TAVONET_TOOLS_LABEL_LABEL_LAYOUT_H
#define TAVONET_TOOLS_LABEL_LABEL_LAYOUT_H

#include <optional>
#include <string>

namespace tavonet::label {

// The diameter of a disc, in millimetres: the shorter side of a label bitmap spans it.
constexpr double kDiscDiameterMm = 120.0;
// The smallest and largest side of a label bitmap, in pixels (4096 x 4096 is a 48 MiB BMP).
constexpr int kMinLabelSide = 16;
constexpr int kMaxLabelSide = 4096;

// The bitmap's size in pixels; the default is about 300 dpi over a 120 mm disc.
struct LabelSize {
  int width = 1400;
  int height = 1400;
};

// The printable ring of the disc: everything outside the outer diameter and inside the hub
// hole is left white. Diameters in millimetres, 0 <= innerMm < outerMm <= kDiscDiameterMm.
struct DiscRing {
  double outerMm = 0;
  double innerMm = 0;
};

// "WIDTHxHEIGHT" (also with "X"), each side a whole number from kMinLabelSide to kMaxLabelSide.
// nullopt with *why set ("'12x' is not WIDTHxHEIGHT", "... is not from 16 to 4096") otherwise.
std::optional<LabelSize> ParseLabelSize(const std::string& text, std::string* why);

// "OUTER:INNER" in millimetres (decimals allowed), within the limits DiscRing names. nullopt
// with *why set otherwise.
std::optional<DiscRing> ParseDiscRing(const std::string& text, std::string* why);

// "1400x1400", as ParseLabelSize reads it.
std::string LabelSizeText(const LabelSize& size);

}  // namespace tavonet::label

#endif  // TAVONET_TOOLS_LABEL_LABEL_LAYOUT_H
