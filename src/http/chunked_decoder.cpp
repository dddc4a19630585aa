// SPDX-License-Identifier: MIT
// The states of ChunkedDecoder outside chunk data.
#include "http/chunked_decoder.h"

namespace tavonet::http {
namespace {

int HexValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

}  // namespace

bool ChunkedDecoder::Step(char c) {
  switch (state_) {
    case State::kSize: {
      const int digit = HexValue(c);
      if (digit >= 0) {
        // Leading zeros are free; any other digit past the bound refuses the body.
        const uint64_t value = static_cast<uint64_t>(digit);
        if (value > maxSize_ || remaining_ > (maxSize_ - value) / 16) return false;
        remaining_ = remaining_ * 16 + static_cast<uint64_t>(digit);
        ++digits_;
        return true;
      }
      if (digits_ == 0) return false;
      state_ = State::kSizeRest;
      return Step(c);
    }
    case State::kSizeRest:
      // Blanks, ";" and a chunk extension are skipped; the line ends at its LF.
      if (c != '\n') return true;
      digits_ = 0;
      state_ = remaining_ == 0 ? State::kTrailerStart : State::kData;
      return true;
    case State::kDataEnd:
      if (c == '\r') {
        state_ = State::kDataLf;
        return true;
      }
      if (c != '\n') return false;
      state_ = State::kSize;
      return true;
    case State::kDataLf:
      if (c != '\n') return false;
      state_ = State::kSize;
      return true;
    case State::kTrailerStart:
      if (c == '\n') {
        state_ = State::kDone;
      } else {
        state_ = c == '\r' ? State::kTrailerLf : State::kTrailerLine;
      }
      return true;
    case State::kTrailerLine:
      if (c == '\n') state_ = State::kTrailerStart;
      return true;
    case State::kTrailerLf:
      if (c != '\n') return false;
      state_ = State::kDone;
      return true;
    case State::kData:
    case State::kDone:
      return true;
  }
  return true;
}

}  // namespace tavonet::http
