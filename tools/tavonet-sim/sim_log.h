// SPDX-License-Identifier: MIT
// The simulator's request log: whole lines to standard error, one writer at a time.
#ifndef TAVONET_SIM_SIM_LOG_H
#define TAVONET_SIM_SIM_LOG_H

#include <string>
#include <string_view>

namespace tavonet::sim {

// Writes text and a line end to standard error as one line; safe from any thread.
void LogLine(const std::string& text);

// Text fit for one log line: bytes outside printable ASCII become \xNN, so a peer's text can
// neither break the line nor forge another.
std::string Printable(std::string_view text);

}  // namespace tavonet::sim

#endif  // TAVONET_SIM_SIM_LOG_H
