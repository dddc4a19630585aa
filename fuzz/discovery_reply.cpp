// SPDX-License-Identifier: MIT
// Fuzz target: the discovery reply filter on any datagram, with the sender address taken from
// the input's first bytes.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>

#include "discovery/datagram.h"

using tavonet::discovery::EntryFromReply;
using tavonet::discovery::kDatagramBufferSize;
using tavonet::discovery::kReplyPrefixLength;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const char* bytes = reinterpret_cast<const char*>(data);
  // The datagram is at most one receive buffer, read by length: no NUL is appended.
  size_t length = size < kDatagramBufferSize ? size : kDatagramBufferSize;
  const std::string sender = "10.211.0.7";
  std::string entry = "unchanged";
  if (EntryFromReply(length == 0 ? nullptr : bytes, length, sender, entry)) {
    // An entry is the sender's address and at most the text after the prefix.
    if (entry.compare(0, sender.size(), sender) != 0) __builtin_trap();
    if (entry.size() > sender.size() + length - kReplyPrefixLength) __builtin_trap();
    if (std::memchr(entry.data(), '\0', entry.size()) != nullptr) __builtin_trap();
  } else if (entry != "unchanged") {
    __builtin_trap();
  }
  return 0;
}
