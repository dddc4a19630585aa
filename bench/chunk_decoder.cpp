// SPDX-License-Identifier: MIT
// ChunkDecoder: counts the data bytes of an HTTP/1.1 chunked body without keeping them.
#include "chunk_decoder.h"

#include <algorithm>

namespace tavonet::bench {

namespace {
// Follows the framing as a state machine, byte by byte except inside chunk data, which is counted
// in one step. A chunk passes through its size digits, the rest of the size line, data, CR and LF;
// a size of zero leads to the trailer instead. Progress is held in members, so a call may end
// anywhere, and SkipData moves the same counters for bytes Consume never sees.
int HexValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}
}  // namespace

void ChunkDecoder::SkipData(uint64_t n) {
  // Outside chunk data the limit is 0, so the call changes nothing; with 100 bytes left, n = 250
  // counts as 100.
  n = std::min(n, DataRemaining());
  remaining_ -= n;
  bodyBytes_ += n;
  if (state_ == State::kData && remaining_ == 0) state_ = State::kDataCr;
}

size_t ChunkDecoder::Consume(const char* data, size_t length) {
  size_t i = 0;
  while (i < length) {
    const char c = data[i];
    switch (state_) {
      case State::kSize: {
        const int v = HexValue(c);
        if (v >= 0) {
          // Eleven hex digits are enough for kMaxChunk (2^40) and cannot overflow 64 bits. Leading
          // zeros count too.
          if (++digits_ > 11) {
            state_ = State::kError;
            return i;
          }
          // Starts from 0 because the previous chunk was counted down to 0: "1A" gives 1, then 26.
          remaining_ = remaining_ * 16 + uint64_t(v);
          ++i;
          break;
        }
        if (digits_ == 0 || remaining_ > kMaxChunk) {
          state_ = State::kError;
          return i;
        }
        lineLength_ = 0;
        state_ = State::kExtension;
        break;  // the same character is looked at as part of the extension
      }
      case State::kExtension:
        ++i;
        if (c == '\n') {
          digits_ = 0;
          lineLength_ = 0;
          if (remaining_ == 0) {
            state_ = State::kTrailer;
          } else {
            chunkSize_ = remaining_;
            state_ = State::kData;
          }
        } else if (++lineLength_ > kMaxLine) {
          state_ = State::kError;
          return i;
        }
        break;
      case State::kData: {
        const uint64_t take = std::min<uint64_t>(remaining_, length - i);
        remaining_ -= take;
        bodyBytes_ += take;
        i += size_t(take);
        if (remaining_ == 0) state_ = State::kDataCr;
        break;
      }
      case State::kDataCr:
        if (c != '\r') {
          state_ = State::kError;
          return i;
        }
        ++i;
        state_ = State::kDataLf;
        break;
      case State::kDataLf:
        if (c != '\n') {
          state_ = State::kError;
          return i;
        }
        ++i;
        state_ = State::kSize;
        break;
      case State::kTrailer:
        ++i;
        if (c == '\n') {
          // CR is not counted in lineLength_, so both CRLF and a lone LF make an empty line.
          if (lineLength_ == 0) {
            state_ = State::kDone;
            return i;
          }
          lineLength_ = 0;
        } else if (c != '\r' && ++lineLength_ > kMaxLine) {
          state_ = State::kError;
          return i;
        }
        break;
      case State::kDone:
      case State::kError:
        return i;
    }
  }
  return i;
}

}  // namespace tavonet::bench
