// SPDX-License-Identifier: MIT
// Fuzz target: the chunked body decoder on any bytes, whole and split in two at a point the
// input chooses. Both must give the same verdict and the same body, and the body may never be
// longer than the input.
#include <cstddef>
#include <cstdint>
#include <string>

#include "http/chunked_decoder.h"

using tavonet::http::ChunkedDecoder;

namespace {

ChunkedDecoder::Result Decode(const char* data, size_t size, size_t split, std::string& body) {
  ChunkedDecoder decoder(1 << 20);
  const auto keep = [&body](const char* piece, size_t count) {
    body.append(piece, count);
    return true;
  };
  size_t consumed = 0;
  ChunkedDecoder::Result result = decoder.Feed(data, data + split, keep, &consumed);
  if (result == ChunkedDecoder::Result::kNeedMore) {
    result = decoder.Feed(data + split, data + size, keep, &consumed);
  }
  return result;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0) return 0;
  // The first byte picks the split; the rest is the body on the wire, in a copy of its own size.
  const std::string input(reinterpret_cast<const char*>(data) + 1, size - 1);
  const size_t split = input.empty() ? 0 : data[0] % (input.size() + 1);
  std::string whole, parts;
  const ChunkedDecoder::Result a = Decode(input.data(), input.size(), input.size(), whole);
  const ChunkedDecoder::Result b = Decode(input.data(), input.size(), split, parts);
  if (a != b || whole != parts || whole.size() > input.size()) __builtin_trap();
  return 0;
}
