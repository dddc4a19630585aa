// SPDX-License-Identifier: MIT
// ParseDecimal: the one reader of decimal numbers in texts from the network and the host. Each
// caller names the syntax it accepts and what a value beyond the target type becomes.
#ifndef TAVONET_BASE_DECIMAL_H
#define TAVONET_BASE_DECIMAL_H

#include <cstdint>

namespace tavonet::base {

// Which bytes before the number are skipped.
enum class Blanks {
  kNone,           // the number starts at once
  kSpaceAndTab,    // ' ' and '\t'
  kAnyWhiteSpace,  // ' ' and '\t' to '\r', as the C library's isspace
};

// Whether a '+' or '-' may stand before the digits (a '-' only for signed types).
enum class Sign { kNone, kAllowed };

// What a value beyond the target type becomes.
enum class Overflow {
  kSaturate,  // the nearest end of the type's range
  kRefuse,    // no value: the parse fails
};

template <class T>
struct DecimalParse {
  T value = 0;               // 0 when the parse failed
  const char* next = nullptr;  // the first byte after the digits (at the start when none)
  bool ok = false;           // digits were found and, under kRefuse, fit the type
};

// Reads [blanks][sign]digits from [begin, end); nothing outside the range is read, and begin
// may equal end (or both be null). Digits past the type's range are still consumed.
// T is int32_t, int64_t or uint32_t.
template <class T>
DecimalParse<T> ParseDecimal(const char* begin, const char* end, Blanks blanks, Sign sign,
                             Overflow overflow);

extern template DecimalParse<int32_t> ParseDecimal(const char*, const char*, Blanks, Sign,
                                                   Overflow);
extern template DecimalParse<int64_t> ParseDecimal(const char*, const char*, Blanks, Sign,
                                                   Overflow);
extern template DecimalParse<uint32_t> ParseDecimal(const char*, const char*, Blanks, Sign,
                                                    Overflow);

}  // namespace tavonet::base

#endif  // TAVONET_BASE_DECIMAL_H
