// SPDX-License-Identifier: MIT
// The simulator's request log.
#include "sim_log.h"

#include <cstdio>
#include <mutex>

namespace tavonet::sim {

void LogLine(const std::string& text) {
  static std::mutex lock;
  std::lock_guard<std::mutex> guard(lock);
  std::fprintf(stderr, "%s\n", text.c_str());
  std::fflush(stderr);
}

std::string Printable(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (unsigned char c : text) {
    if (c >= 0x20 && c < 0x7F && c != '\\') {
      out.push_back(static_cast<char>(c));
    } else {
      char escaped[8];
      std::snprintf(escaped, sizeof escaped, "\\x%02X", c);
      out += escaped;
    }
  }
  return out;
}

}  // namespace tavonet::sim
