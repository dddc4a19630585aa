// SPDX-License-Identifier: GPL-2.0-or-later
// UTF-8 / UTF-16 conversion and terminal-safe printing for the host tool.
#include "text.h"

#include <tavonet/tavonet.h>

#include <cstdint>
#include <cstdio>
#include <memory>

namespace tavonet::tool {
namespace {

constexpr char32_t kReplacement = 0xFFFD;

// Decodes one UTF-8 sequence at text[i]; advances i; false (and i + 1) when it is invalid.
bool DecodeUtf8(const std::string& text, size_t& i, char32_t& out) {
  const auto byte = [&](size_t k) { return static_cast<unsigned char>(text[k]); };
  const unsigned char lead = byte(i);
  size_t extra = 0;
  char32_t cp = 0;
  // The smallest code point that needs this length. C0 80 would decode to 0, below 0x80, and is
  // refused as overlong.
  char32_t minimum = 0;
  if (lead < 0x80) {
    out = lead;
    ++i;
    return true;
  } else if ((lead & 0xE0) == 0xC0) {
    extra = 1, cp = lead & 0x1F, minimum = 0x80;
  } else if ((lead & 0xF0) == 0xE0) {
    extra = 2, cp = lead & 0x0F, minimum = 0x800;
  } else if ((lead & 0xF8) == 0xF0) {
    extra = 3, cp = lead & 0x07, minimum = 0x10000;
  } else {
    ++i;
    return false;
  }
  // i + extra is the index of the sequence's last byte, so a sequence cut off by the end of the
  // text is refused before any byte past it is read.
  if (i + extra >= text.size()) {
    ++i;
    return false;
  }
  for (size_t k = 1; k <= extra; ++k) {
    if ((byte(i + k) & 0xC0) != 0x80) {
      // Only the lead byte is skipped, so a good character after a broken sequence survives: E2 82
      // 41 gives two failures and then "A".
      ++i;
      return false;
    }
    // Each continuation byte adds six bits: E2 82 AC goes from 0x2 to 0x82 to 0x20AC.
    cp = (cp << 6) | (byte(i + k) & 0x3F);
  }
  if (cp < minimum || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) {
    ++i;
    return false;
  }
  i += extra + 1;
  out = cp;
  return true;
}

void AppendUtf8(std::string& out, char32_t cp) {
  if (cp < 0x80) {
    out += static_cast<char>(cp);
  } else if (cp < 0x800) {
    out += static_cast<char>(0xC0 | (cp >> 6));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  } else if (cp < 0x10000) {
    out += static_cast<char>(0xE0 | (cp >> 12));
    out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  } else {
    out += static_cast<char>(0xF0 | (cp >> 18));
    out += static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
    out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  }
}

}  // namespace

std::u16string Utf8ToUtf16(const std::string& text) {
  std::u16string out;
  // Enough for any input, as no sequence gives more UTF-16 units than it has bytes.
  out.reserve(text.size());
  size_t i = 0;
  while (i < text.size()) {
    char32_t cp = 0;
    if (!DecodeUtf8(text, i, cp)) cp = kReplacement;
    if (cp >= 0x10000) {
      // U+1F600 becomes 0xF600 after the subtraction; its upper ten bits 0x3D give D83D and its
      // lower ten 0x200 give DE00.
      cp -= 0x10000;
      out += static_cast<char16_t>(0xD800 + (cp >> 10));
      out += static_cast<char16_t>(0xDC00 + (cp & 0x3FF));
    } else {
      out += static_cast<char16_t>(cp);
    }
  }
  return out;
}

std::string Utf16ToUtf8(const char16_t* text) {
  std::string out;
  if (text == nullptr) return out;
  for (size_t i = 0; text[i] != 0; ++i) {
    char32_t cp = text[i];
    // Reading text[i + 1] stays in bounds because text[i] is not the terminator; at the end it
    // reads the 0, which is no low surrogate.
    if (cp >= 0xD800 && cp <= 0xDBFF && text[i + 1] >= 0xDC00 && text[i + 1] <= 0xDFFF) {
      cp = 0x10000 + ((cp - 0xD800) << 10) + (text[i + 1] - 0xDC00);
      ++i;
    } else if (cp >= 0xD800 && cp <= 0xDFFF) {
      cp = kReplacement;
    }
    AppendUtf8(out, cp);
  }
  return out;
}

std::string TakeText(WideText* text) {
  // Takes ownership first, so the object is deleted even if the conversion throws.
  std::unique_ptr<WideText> owned(text);
  return owned ? Utf16ToUtf8(owned->GetText()) : std::string();
}

std::string ErrorCodeText(uint32_t code) {
  char hex[16];
  std::snprintf(hex, sizeof hex, "0x%08X", code);
  return hex;
}

std::string Printable(const std::string& text) {
  std::string out;
  size_t i = 0;
  while (i < text.size()) {
    const size_t start = i;
    char32_t cp = 0;
    const bool valid = DecodeUtf8(text, i, cp);
    // Valid characters are copied as their original bytes, so readable non-ASCII text stays as it
    // is.
    if (valid && cp >= 0x20 && cp != 0x7F && !(cp >= 0x80 && cp < 0xA0)) {
      out.append(text, start, i - start);
      continue;
    }
    // Escapes byte by byte, so U+0085, stored as C2 85, prints as \xC2\x85. Five chars hold one
    // escape and its terminator.
    for (size_t k = start; k < i; ++k) {
      char hex[5];
      std::snprintf(hex, sizeof hex, "\\x%02X", static_cast<unsigned char>(text[k]));
      out += hex;
    }
  }
  return out;
}

void Wipe(std::string& secret) {
  // Writing through volatile keeps the compiler from dropping the stores as dead. The loop must
  // precede clear, which sets the size to 0.
  volatile char* p = secret.data();
  for (size_t i = 0; i < secret.size(); ++i) p[i] = 0;
  secret.clear();
}

void Wipe(std::u16string& secret) {
  volatile char16_t* p = secret.data();
  for (size_t i = 0; i < secret.size(); ++i) p[i] = 0;
  secret.clear();
}

}  // namespace tavonet::tool
