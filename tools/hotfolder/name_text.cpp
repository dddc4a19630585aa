// SPDX-License-Identifier: GPL-2.0-or-later
// The reversible text of a file name.
#include "name_text.h"

#include <cstdio>

#include "label/label_template.h"

namespace tavonet::hotfolder {
namespace {

// The length of the valid UTF-8 sequence at text[at], 0 when the byte there starts none.
size_t SequenceAt(const std::string& text, size_t at) {
  size_t length = 0;
  // A negative result means bad UTF-8. The length is then 0 whatever the decoder left in it, and
  // callers take 0 as "escape this byte".
  return label::DecodeUtf8(text, at, &length) < 0 ? 0 : length;
}

int HexValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  return -1;
}

}  // namespace

bool IsValidUtf8(const std::string& text) {
  for (size_t at = 0; at < text.size();) {
    const size_t length = SequenceAt(text, at);
    if (length == 0) return false;
    at += length;
  }
  return true;
}

std::string NameText(const std::string& name) {
  std::string out;
  out.reserve(name.size());
  for (size_t at = 0; at < name.size();) {
    const size_t length = SequenceAt(name, at);
    if (length == 0) {
      char hex[5];
      // Only this one byte is escaped, and decoding starts afresh at the next. Without the cast a
      // signed char E9 would print as FFFFFFE9 and be cut short by the buffer.
      std::snprintf(hex, sizeof hex, "\\x%02X", static_cast<unsigned char>(name[at]));
      out += hex;
      ++at;
    } else if (name[at] == '\\') {
      // Doubled so that a name which really holds the four characters \xE9 stays distinct from the
      // escape of the byte E9.
      out += "\\\\";
      ++at;
    } else {
      out.append(name, at, length);
      at += length;
    }
  }
  return out;
}

std::string NameFromText(const std::string& text) {
  std::string out;
  out.reserve(text.size());
  for (size_t at = 0; at < text.size(); ++at) {
    if (text[at] == '\\' && at + 1 < text.size()) {
      if (text[at + 1] == '\\') {
        out += '\\';
        ++at;
        continue;
      }
      // Both digits must be there, so a cut-off "\xE" at the end stays literal. For "\xE9" the
      // byte is 14 * 16 + 9 = 233, and at += 3 with the loop's own step passes all four
      // characters.
      if (text[at + 1] == 'x' && at + 3 < text.size()) {
        const int high = HexValue(text[at + 2]), low = HexValue(text[at + 3]);
        if (high >= 0 && low >= 0) {
          out += static_cast<char>(high * 16 + low);
          at += 3;
          continue;
        }
      }
    }
    out += text[at];
  }
  return out;
}

}  // namespace tavonet::hotfolder
