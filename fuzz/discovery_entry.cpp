// SPDX-License-Identifier: MIT
// Fuzz target: splitting any entry text into address, port, number and flag value.
#include <cstddef>
#include <cstdint>
#include <string>

#include "discovery/datagram.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string entry(reinterpret_cast<const char*>(data), size);
  tavonet::discovery::EntryParts parts = tavonet::discovery::SplitEntry(entry);
  if (parts.address.size() > entry.size()) __builtin_trap();
  return 0;
}
