// SPDX-License-Identifier: MIT
// Hex dump and whole-string byte comparison for golden wire texts.
#include "expect_bytes.h"

#include <cstdio>

namespace tavonet::testing {

std::string HexDump(const std::string& bytes) {
  std::string out;
  char cell[24];
  for (size_t line = 0; line < bytes.size(); line += 16) {
    std::snprintf(cell, sizeof cell, "%04zx ", line);
    out += cell;
    for (size_t i = line; i < line + 16; ++i) {
      if (i < bytes.size()) {
        std::snprintf(cell, sizeof cell, " %02x", static_cast<unsigned char>(bytes[i]));
        out += cell;
      } else {
        out += "   ";
      }
    }
    out += "  ";
    for (size_t i = line; i < line + 16 && i < bytes.size(); ++i) {
      const unsigned char c = static_cast<unsigned char>(bytes[i]);
      out += (c >= 0x20 && c < 0x7F) ? static_cast<char>(c) : '.';
    }
    out += '\n';
  }
  return out;
}

::testing::AssertionResult SameBytes(const std::string& expected, const std::string& actual) {
  if (expected == actual) return ::testing::AssertionSuccess();
  size_t at = 0;
  while (at < expected.size() && at < actual.size() && expected[at] == actual[at]) ++at;
  return ::testing::AssertionFailure()
         << "bytes differ at offset " << at << " (expected " << expected.size() << " bytes, got "
         << actual.size() << ")\nexpected:\n"
         << HexDump(expected) << "actual:\n"
         << HexDump(actual);
}

}  // namespace tavonet::testing
