// SPDX-License-Identifier: GPL-2.0-or-later
// Parsing the label size and the disc ring.
#include "label_layout.h"

#include <cerrno>
#include <cmath>
#include <cstdlib>

namespace tavonet::label {
namespace {

// A whole decimal number of at most 9 digits, nothing around it.
std::optional<int> WholeNumber(const std::string& text) {
  // Nine digits reach at most 999999999, which fits a 32-bit int, so the loop needs no overflow
  // check.
  if (text.empty() || text.size() > 9) return std::nullopt;
  int value = 0;
  for (const char c : text) {
    if (c < '0' || c > '9') return std::nullopt;
    value = value * 10 + (c - '0');
  }
  return value;
}

// A plain decimal number ("118", "22.5"): no sign, exponent, hex or white space.
std::optional<double> DecimalNumber(const std::string& text) {
  // strtod alone would also take signs, exponents, hex, "inf" and leading white space, so the
  // characters are filtered first.
  if (text.empty() || text.find_first_not_of("0123456789.") != std::string::npos) {
    return std::nullopt;
  }
  // strtod sets errno on a range error but does not clear it on success, so an older value would
  // look like a failure.
  errno = 0;
  char* end = nullptr;
  const double value = std::strtod(text.c_str(), &end);
  // The filter still lets "1.2.3" and "." through. strtod stops at the second dot of the one and
  // converts nothing of the other, so in both *end is not the terminator.
  if (end == nullptr || *end != '\0' || errno != 0 || !std::isfinite(value)) return std::nullopt;
  return value;
}

}  // namespace

std::optional<LabelSize> ParseLabelSize(const std::string& text, std::string* why) {
  // Only the first x separates: "10x20x30" leaves "20x30" as the height, which WholeNumber
  // refuses.
  const size_t x = text.find_first_of("xX");
  const std::optional<int> width = x == std::string::npos ? std::nullopt : WholeNumber(text.substr(0, x));
  const std::optional<int> height =
      x == std::string::npos ? std::nullopt : WholeNumber(text.substr(x + 1));
  if (!width || !height) {
    *why = "'" + text + "' is not WIDTHxHEIGHT in pixels (for instance 1400x1400)";
    return std::nullopt;
  }
  // The width is tested first, so "8x5000" is refused for its 8 and the 5000 is not mentioned.
  for (const int side : {*width, *height}) {
    if (side < kMinLabelSide || side > kMaxLabelSide) {
      *why = "'" + text + "': a side of " + std::to_string(side) + " pixels is not from " +
             std::to_string(kMinLabelSide) + " to " + std::to_string(kMaxLabelSide);
      return std::nullopt;
    }
  }
  return LabelSize{*width, *height};
}

std::optional<DiscRing> ParseDiscRing(const std::string& text, std::string* why) {
  const size_t colon = text.find(':');
  const std::optional<double> outer =
      colon == std::string::npos ? std::nullopt : DecimalNumber(text.substr(0, colon));
  const std::optional<double> inner =
      colon == std::string::npos ? std::nullopt : DecimalNumber(text.substr(colon + 1));
  if (!outer || !inner) {
    *why = "'" + text + "' is not OUTER:INNER in millimetres (for instance 118:22)";
    return std::nullopt;
  }
  // These two tests are enough for the limits of DiscRing. DecimalNumber takes no sign, so inner
  // is at least 0, and outer, being larger, is above 0: "120:0" passes while "0:0" fails.
  if (*outer > kDiscDiameterMm || *inner >= *outer) {
    *why = "'" + text + "': the outer diameter must be at most 120 mm and larger than the inner";
    return std::nullopt;
  }
  return DiscRing{*outer, *inner};
}

std::string LabelSizeText(const LabelSize& size) {
  return std::to_string(size.width) + "x" + std::to_string(size.height);
}

}  // namespace tavonet::label
