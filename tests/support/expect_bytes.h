// SPDX-License-Identifier: MIT
// ExpectBytes: compares two byte strings whole and shows both as a hex dump on mismatch.
#ifndef TAVONET_TESTS_SUPPORT_EXPECT_BYTES_H
#define TAVONET_TESTS_SUPPORT_EXPECT_BYTES_H

#include <string>

#include <gtest/gtest.h>

namespace tavonet::testing {

// Hex and printable columns, 16 bytes a line.
std::string HexDump(const std::string& bytes);

// Success when equal; else a failure naming the first differing offset with both dumps.
::testing::AssertionResult SameBytes(const std::string& expected, const std::string& actual);

}  // namespace tavonet::testing

#define TAVONET_EXPECT_BYTES(expected, actual) \
  EXPECT_TRUE(::tavonet::testing::SameBytes((expected), (actual)))

#endif  // TAVONET_TESTS_SUPPORT_EXPECT_BYTES_H
