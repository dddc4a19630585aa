// SPDX-License-Identifier: MIT
// ParseDecimal over std::from_chars, which never reads past its range and reports overflow
// instead of wrapping.
#include "base/decimal.h"

#include <charconv>
#include <limits>
#include <type_traits>

namespace tavonet::base {
namespace {

bool IsBlank(char c, Blanks blanks) {
  switch (blanks) {
    case Blanks::kNone:
      return false;
    case Blanks::kSpaceAndTab:
      return c == ' ' || c == '\t';
    case Blanks::kAnyWhiteSpace:
      return c == ' ' || (c >= '\t' && c <= '\r');
  }
  return false;
}

bool IsDigit(char c) { return c >= '0' && c <= '9'; }

}  // namespace

template <class T>
DecimalParse<T> ParseDecimal(const char* begin, const char* end, Blanks blanks, Sign sign,
                             Overflow overflow) {
  DecimalParse<T> result;
  result.next = begin;
  if (begin == nullptr || end == nullptr || begin >= end) return result;
  const char* p = begin;
  while (p < end && IsBlank(*p, blanks)) ++p;
  bool negative = false;
  const char* number = p;  // where from_chars starts: at a '-' it reads the sign itself
  if (sign == Sign::kAllowed && p < end && (*p == '+' || *p == '-')) {
    negative = *p == '-';
    if (negative && !std::is_signed_v<T>) return result;
    ++p;
    if (!negative) number = p;
  }
  if (p >= end || !IsDigit(*p)) return result;

  T value = 0;
  const std::from_chars_result parsed = std::from_chars(number, end, value);
  result.next = parsed.ptr;
  if (parsed.ec == std::errc()) {
    result.value = value;
    result.ok = true;
  } else if (overflow == Overflow::kSaturate) {
    result.value = negative ? std::numeric_limits<T>::min() : std::numeric_limits<T>::max();
    result.ok = true;
  }
  return result;
}

template DecimalParse<int32_t> ParseDecimal(const char*, const char*, Blanks, Sign, Overflow);
template DecimalParse<int64_t> ParseDecimal(const char*, const char*, Blanks, Sign, Overflow);
template DecimalParse<uint32_t> ParseDecimal(const char*, const char*, Blanks, Sign, Overflow);

}  // namespace tavonet::base
