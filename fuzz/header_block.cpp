// SPDX-License-Identifier: MIT
// Fuzz target: the header-block parser and the burn header record on any bytes, read by length,
// then every typed getter.
// The input is also parsed split in two at a position taken from its first byte, since a
// record must survive the blocks of two replies in a row.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>

#include "protocol/burn_headers.h"

using tavonet::protocol::BurnHeaders;

namespace {

void ReadAll(const BurnHeaders& headers, size_t inputSize) {
  headers.JobId();
  headers.JobStatus();
  headers.BurnRight();
  headers.ServerStatus();
  headers.Offset();
  headers.Length();
  // A stored value is made of input bytes only; an absent field reads as "".
  for (int f = 0; f < BurnHeaders::kFieldCount; ++f) {
    const auto field = static_cast<BurnHeaders::Field>(f);
    if (headers.Get(field).size() > inputSize) __builtin_trap();
    if (!headers.Find(field) && !headers.Get(field).empty()) __builtin_trap();
  }
  BurnHeaders::DecimalPrefix(headers.Get(BurnHeaders::kContentLength));
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  // An exact-size copy: a read past the range is an overflow the sanitizer sees.
  std::unique_ptr<char[]> block(new char[size == 0 ? 1 : size]);
  if (size > 0) std::memcpy(block.get(), data, size);
  BurnHeaders headers;
  headers.ParseHeaderBlock(block.get(), block.get() + size);
  ReadAll(headers, size);

  size_t split = size == 0 ? 0 : data[0] % (size + 1);
  BurnHeaders twice;
  twice.ParseHeaderBlock(block.get(), block.get() + split);
  twice.Reset();
  twice.ParseHeaderBlock(block.get() + split, block.get() + size);
  ReadAll(twice, size);
  return 0;
}
