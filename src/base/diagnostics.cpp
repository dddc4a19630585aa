// SPDX-License-Identifier: MIT
// The diagnostic lines on standard output.
#include "base/diagnostics.h"

#include <cstdio>

namespace tavonet::base {

void PrintDiagnostic(const char* line) {
  std::fputs(line, stdout);
  std::fflush(stdout);
}

}  // namespace tavonet::base
