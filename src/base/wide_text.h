// SPDX-License-Identifier: MIT
// WideText: one UTF-16 text handed across the host boundary, and the narrowing and widening
// of 8-bit text that the library uses inside (one unit per byte, low byte kept).
#ifndef TAVONET_BASE_WIDE_TEXT_H
#define TAVONET_BASE_WIDE_TEXT_H

#include <string>

#include "tavonet/tavonet.h"

namespace tavonet::base {

class WideTextImpl final : public WideText {
 public:
  WideTextImpl() = default;
  // Null or empty narrow text gives the empty text; else one unit per byte.
  explicit WideTextImpl(const char* narrow);
  explicit WideTextImpl(const std::string& narrow);
  // A copy of another text; empty when source is null or empty.
  explicit WideTextImpl(const WideText* source);

  const char16_t* GetText() const override;
  int GetLength() const override;

  // False, nothing changed, when source is null or empty.
  bool Assign(const WideText* source);
  // False for null.
  bool Assign(const char* narrow);
  // Null gives the empty text.
  bool Assign(const char16_t* wide);

 private:
  std::u16string text_;
};

// One unit per byte (bytes above 0x7F become U+0080..U+00FF).
std::u16string Widen(const std::string& narrow);
// Keeps the low byte of each unit; stops at the first NUL unit. Null gives "".
std::string Narrow(const char16_t* wide);
// The same, from a WideText (null gives "").
std::string Narrow(const WideText* wide);
// True when every unit of a zero-terminated text fits in one byte (no unit above 0xFF).
bool FitsInOneByte(const char16_t* wide);

}  // namespace tavonet::base

#endif  // TAVONET_BASE_WIDE_TEXT_H
