// SPDX-License-Identifier: GPL-2.0-or-later
// Volume identifiers fit for ISO 9660's d-characters.
#include "volume_id.h"

namespace tavonet::discimage {
namespace {

// Makes and checks volume identifiers with plain ASCII tests, whatever the locale. A folder's name
// is bent until it fits, while an id given by a person is refused rather than changed in more than
// its case.
bool IsDCharacter(char c) { return (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_'; }

char Upper(char c) { return c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c; }

}  // namespace

std::string VolumeIdFromName(const std::string& name) {
  std::string out;
  for (size_t i = 0; i < name.size() && out.size() < kVolumeIdLength; ++i) {
    const unsigned char byte = static_cast<unsigned char>(name[i]);
    // A character of several UTF-8 bytes becomes one _.
    if ((byte & 0xC0) == 0x80) continue;
    const char c = Upper(name[i]);
    // "Café 1" gives "CAF__1": one _ for the é, one for the space.
    out += IsDCharacter(c) ? c : '_';
  }
  // A name of underscores alone counts as empty too.
  return out.find_first_not_of('_') == std::string::npos ? "DISC" : out;
}

bool CheckVolumeId(std::string* text, std::string* why) {
  // Works on a copy, so that on failure *text stays as given and the message quotes it that way.
  std::string upper;
  for (const char c : *text) upper += Upper(c);
  if (upper.empty() || upper.size() > kVolumeIdLength) {
    *why = "a volume id has 1 to 32 characters";
    return false;
  }
  for (const char c : upper) {
    if (!IsDCharacter(c)) {
      *why = "'" + *text + "' holds characters a volume id cannot (letters, digits and _ only)";
      return false;
    }
  }
  *text = upper;
  return true;
}

std::string DiscVolumeId(const std::string& base, int disc, int discs) {
  if (discs <= 1) return base;
  const std::string number = "_" + std::to_string(disc);
  // Disc 12 adds "_12", so at most 29 characters of base stay; a shorter base is kept whole.
  return base.substr(0, kVolumeIdLength - number.size()) + number;
}

}  // namespace tavonet::discimage
