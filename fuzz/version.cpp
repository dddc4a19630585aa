// SPDX-License-Identifier: MIT
// Fuzz target: the server version normaliser on any text. An accepted text gives exactly four
// three-digit groups joined by "."; a refused one leaves the output as it was.
#include <cctype>
#include <cstddef>
#include <cstdint>
#include <string>

#include "server/properties.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string text(reinterpret_cast<const char*>(data), size);
  std::string out = "unchanged";
  if (tavonet::server::NormaliseVersion(text, out)) {
    if (out.size() != 15) __builtin_trap();
    for (size_t i = 0; i < out.size(); ++i) {
      bool dot = i % 4 == 3;
      if (dot ? out[i] != '.' : !std::isdigit(static_cast<unsigned char>(out[i]))) {
        __builtin_trap();
      }
    }
  } else if (out != "unchanged") {
    __builtin_trap();
  }
  return 0;
}
