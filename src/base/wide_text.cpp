// SPDX-License-Identifier: MIT
// WideText and the 8-bit <-> UTF-16 conversions of the host boundary.
#include "base/wide_text.h"

namespace tavonet::base {

std::u16string Widen(const std::string& narrow) {
  std::u16string wide;
  wide.reserve(narrow.size());
  for (unsigned char c : narrow) wide.push_back(static_cast<char16_t>(c));
  return wide;
}

std::string Narrow(const char16_t* wide) {
  std::string narrow;
  if (wide == nullptr) return narrow;
  for (const char16_t* p = wide; *p != 0; ++p) narrow.push_back(static_cast<char>(*p & 0xFF));
  return narrow;
}

std::string Narrow(const WideText* wide) {
  return wide == nullptr ? std::string() : Narrow(wide->GetText());
}

bool FitsInOneByte(const char16_t* wide) {
  if (wide == nullptr) return true;
  for (const char16_t* p = wide; *p != 0; ++p) {
    if (*p > 0xFF) return false;
  }
  return true;
}

WideTextImpl::WideTextImpl(const char* narrow) {
  if (narrow != nullptr) text_ = Widen(narrow);
}

WideTextImpl::WideTextImpl(const std::string& narrow) : text_(Widen(narrow)) {}

WideTextImpl::WideTextImpl(const WideText* source) { Assign(source); }

const char16_t* WideTextImpl::GetText() const { return text_.c_str(); }

int WideTextImpl::GetLength() const { return static_cast<int>(text_.size()); }

bool WideTextImpl::Assign(const WideText* source) {
  if (source == nullptr || source->GetLength() <= 0 || source->GetText() == nullptr) return false;
  text_.assign(source->GetText(), static_cast<size_t>(source->GetLength()));
  return true;
}

bool WideTextImpl::Assign(const char* narrow) {
  if (narrow == nullptr) return false;
  text_ = Widen(narrow);
  return true;
}

bool WideTextImpl::Assign(const char16_t* wide) {
  text_ = wide == nullptr ? std::u16string() : std::u16string(wide);
  return true;
}

}  // namespace tavonet::base
