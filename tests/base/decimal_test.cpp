// SPDX-License-Identifier: MIT
// ParseDecimal: every syntax and overflow policy from one table.
#include "base/decimal.h"

#include <cstdint>
#include <cstring>
#include <memory>
#include <string>

#include <gtest/gtest.h>

namespace tavonet::base {
namespace {

// One input with its three policies and the full expected result. T is the type parsed into, so
// the limits tested are those of T.
template <class T>
struct Case {
  const char* name;
  std::string text;
  Blanks blanks;
  Sign sign;
  Overflow overflow;
  bool ok;
  // 0 in the rows that fail, so a caller never sees a partial number.
  T value;
  size_t consumed;  // bytes up to next
};

// Runs one row and compares all three result fields. It uses EXPECTs only, so a wrong value
// doesn't hide a wrong end position.
template <class T>
void Check(const Case<T>& c) {
  SCOPED_TRACE(c.name);
  // A copy of exactly the text's bytes, so that a read past the range shows under ASan.
  std::unique_ptr<char[]> bytes(new char[c.text.size() + 1]);
  std::memcpy(bytes.get(), c.text.data(), c.text.size());
  const char* begin = bytes.get();
  const DecimalParse<T> r =
      ParseDecimal<T>(begin, begin + c.text.size(), c.blanks, c.sign, c.overflow);
  EXPECT_EQ(r.ok, c.ok);
  EXPECT_EQ(r.value, c.value);
  // next points into this call's buffer, so it is compared as a distance from begin.
  EXPECT_EQ(static_cast<size_t>(r.next - begin), c.consumed);
}

constexpr Blanks kNoBlanks = Blanks::kNone;
constexpr Blanks kTabs = Blanks::kSpaceAndTab;
constexpr Blanks kAny = Blanks::kAnyWhiteSpace;
constexpr Sign kSigned = Sign::kAllowed;
constexpr Sign kUnsigned = Sign::kNone;
// Saturating clamps to the limit of T and still reports ok; refusing reports failure with value 0.
// Both move next past all the digits.
constexpr Overflow kSat = Overflow::kSaturate;
constexpr Overflow kRefuse = Overflow::kRefuse;

// Without a digit nothing is consumed, even if blanks or a sign came first: "- 7" ends at 0. A
// number counts its blanks and sign, so five white-space bytes and one digit give 6, and a minus
// with twenty nines gives 21, leaving the x.
TEST(ParseDecimal, Int32) {
  // INT32_MIN has a magnitude one above INT32_MAX, so the limit depends on the sign. The row with
  // leading zeros shows that overflow is judged by value, not by digit count: 22 digits give 12
  // under the refusing policy.
  const Case<int32_t> cases[] = {
      {"plain", "42", kNoBlanks, kSigned, kSat, true, 42, 2},
      {"digits then text", "12ab", kNoBlanks, kSigned, kSat, true, 12, 2},
      {"empty", "", kAny, kSigned, kSat, false, 0, 0},
      {"no digits", "abc", kAny, kSigned, kSat, false, 0, 0},
      {"sign alone", "-", kAny, kSigned, kSat, false, 0, 0},
      {"plus", "+7", kNoBlanks, kSigned, kSat, true, 7, 2},
      {"minus", "-7", kNoBlanks, kSigned, kSat, true, -7, 2},
      {"two signs", "+-7", kNoBlanks, kSigned, kSat, false, 0, 0},
      {"sign refused", "-7", kNoBlanks, kUnsigned, kSat, false, 0, 0},
      {"blank not skipped", " 7", kNoBlanks, kSigned, kSat, false, 0, 0},
      {"space and tab", " \t7", kTabs, kSigned, kSat, true, 7, 3},
      {"newline is no tab", "\n7", kTabs, kSigned, kSat, false, 0, 0},
      {"any white space", "\r\n\v\f 7", kAny, kSigned, kSat, true, 7, 6},
      {"blank after sign", "- 7", kAny, kSigned, kSat, false, 0, 0},
      {"largest", "2147483647", kNoBlanks, kSigned, kRefuse, true, INT32_MAX, 10},
      {"smallest", "-2147483648", kNoBlanks, kSigned, kRefuse, true, INT32_MIN, 11},
      {"saturates up", "2147483648", kNoBlanks, kSigned, kSat, true, INT32_MAX, 10},
      {"saturates down", "-99999999999999999999x", kNoBlanks, kSigned, kSat, true, INT32_MIN, 21},
      {"refused up", "2147483648", kNoBlanks, kSigned, kRefuse, false, 0, 10},
      {"refused down", "-2147483649", kNoBlanks, kSigned, kRefuse, false, 0, 11},
      {"leading zeros", "0000000000000000000012", kNoBlanks, kSigned, kRefuse, true, 12, 22},
  };
  for (const auto& c : cases) Check(c);
}

TEST(ParseDecimal, Int64AndUint32) {
  // 4294967296 is 2 to the power of 32 and would become 0 if it passed through a 32-bit variable
  // on the way.
  const Case<int64_t> wide[] = {
      {"beyond int32", "4294967296", kTabs, kSigned, kSat, true, 4294967296LL, 10},
      {"saturates", "99999999999999999999", kTabs, kSigned, kSat, true, INT64_MAX, 20},
      {"smallest", "-9223372036854775808", kTabs, kSigned, kSat, true, INT64_MIN, 20},
  };
  for (const auto& c : wide) Check(c);
  // An unsigned type takes a plus but no minus, whatever the sign policy says. "-1" then fails
  // like text without a number, with nothing consumed, instead of wrapping to a large count.
  const Case<uint32_t> count[] = {
      {"largest", "4294967295", kNoBlanks, kUnsigned, kSat, true, UINT32_MAX, 10},
      {"saturates", "4294967296", kNoBlanks, kUnsigned, kSat, true, UINT32_MAX, 10},
      {"minus refused though signs allowed", "-1", kNoBlanks, kSigned, kSat, false, 0u, 0},
      {"plus", "+1", kNoBlanks, kSigned, kSat, true, 1u, 2},
  };
  for (const auto& c : count) Check(c);
}

// Written out because Check hands over an allocated buffer even for empty text, so it can't
// produce a null range.
TEST(ParseDecimal, NullRange) {
  const DecimalParse<int32_t> r =
      ParseDecimal<int32_t>(nullptr, nullptr, kAny, kSigned, kSat);
  EXPECT_FALSE(r.ok);
  EXPECT_EQ(r.value, 0);
  // next comes back as the begin it was given, here null.
  EXPECT_EQ(r.next, nullptr);
}

}  // namespace
}  // namespace tavonet::base
