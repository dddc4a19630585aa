// SPDX-License-Identifier: GPL-2.0-or-later
// Medium names and sizes.
#include "medium.h"

#include <cctype>

namespace tavonet::discimage {
namespace {

// Turns a medium's name or a written size into a capacity in bytes. ParseMedium tries the
// lowercased text against the table first, then as digits with a suffix; *bytes is set only on
// success and *why only on failure.
struct Medium {
  const char* name;
  uint64_t sectors;
};

// Recordable capacities as the discs report them.
constexpr Medium kMedia[] = {
    {"cd", 360000}, {"dvd", 2295104}, {"dvd-dl", 4171712}, {"bd", 12219392}, {"bd-dl", 24438784},
};

std::string Lower(const std::string& text) {
  std::string out = text;
  for (char& c : out) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return out;
}

}  // namespace

bool ParseMedium(const std::string& text, uint64_t* bytes, std::string* why) {
  const std::string lower = Lower(text);
  for (const Medium& m : kMedia) {
    if (lower == m.name) {
      *bytes = m.sectors * kSectorBytes;
      return true;
    }
  }
  size_t digits = 0;
  while (digits < lower.size() && std::isdigit(static_cast<unsigned char>(lower[digits]))) ++digits;
  const std::string suffix = lower.substr(digits);
  int shift = -1;
  if (suffix.empty()) shift = 0;
  if (suffix == "k") shift = 10;
  if (suffix == "m") shift = 20;
  if (suffix == "g") shift = 30;
  if (suffix == "t") shift = 40;
  // Sixteen digits always fit stoull, so it cannot throw; shift is still -1 for an unknown suffix
  // such as "kb".
  if (digits == 0 || digits > 16 || shift < 0) {
    *why = "'" + text +
           "' is neither a medium (cd, dvd, dvd-dl, bd, bd-dl) nor a size such as 700M";
    return false;
  }
  const uint64_t number = std::stoull(lower.substr(0, digits));
  constexpr uint64_t kLargest = uint64_t{1} << 53;
  // Shifting the limit down keeps number << shift from overflowing: with "t" the largest number is
  // 8192.
  if (number > (kLargest >> shift)) {
    *why = "'" + text + "' is larger than any disc";
    return false;
  }
  const uint64_t size = (number << shift) / kSectorBytes * kSectorBytes;
  // Checked after rounding: 1048575 becomes 511 sectors and is refused, while 1049000 becomes 512
  // and passes.
  if (size < kMinimumDiscBytes) {
    *why = "'" + text + "' is smaller than the smallest disc taken (1M)";
    return false;
  }
  *bytes = size;
  return true;
}

}  // namespace tavonet::discimage
