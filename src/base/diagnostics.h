// SPDX-License-Identifier: MIT
// The library's fixed diagnostic lines: short texts written to standard output as they happen.
#ifndef TAVONET_BASE_DIAGNOSTICS_H
#define TAVONET_BASE_DIAGNOSTICS_H

namespace tavonet::base {

// Writes line (ended by the caller's "\n") to standard output and flushes it, so that the lines
// of the discovery thread and the host interleave in the order they happened.
void PrintDiagnostic(const char* line);

}  // namespace tavonet::base

#endif  // TAVONET_BASE_DIAGNOSTICS_H
