// SPDX-License-Identifier: MIT
// ChunkedDecoder: the chunked transfer coding of a reply body (RFC 7230 4.1) undone byte by byte,
// so that a body may arrive split anywhere. A pure state machine: it reads no socket.
#ifndef TAVONET_HTTP_CHUNKED_DECODER_H
#define TAVONET_HTTP_CHUNKED_DECODER_H

#include <cstddef>
#include <cstdint>

namespace tavonet::http {

class ChunkedDecoder {
 public:
  enum class Result {
    kNeedMore,  // every byte given was taken; the body goes on
    kDone,      // the last chunk and the trailer ended; *consumed tells where
    kRefused,   // not a chunked body (a size line without hex digits, no line end after the
                // data, a size beyond maxSize), or the sink refused the data
  };

  // maxSize bounds one chunk's size (a larger announced size is refused before any of its data).
  explicit ChunkedDecoder(uint64_t maxSize) : maxSize_(maxSize) {}

  // Decodes [begin, end). The data of the chunks is handed to sink(data, length), in order, as
  // it is found (pieces of one chunk may come in several calls); a sink returning false stops the
  // decoding with kRefused. *consumed (may be null) gets the bytes taken from this range.
  template <class Sink>
  Result Feed(const char* begin, const char* end, Sink&& sink, size_t* consumed = nullptr);

 private:
  enum class State {
    kSize,          // hex digits of a chunk size
    kSizeRest,      // after the digits: blanks and an extension up to the LF
    kData,          // remaining_ bytes of chunk data
    kDataEnd,       // the CRLF after the data (a lone LF is taken)
    kDataLf,        // its LF
    kTrailerStart,  // at the start of a trailer line: CR or LF ends the body
    kTrailerLine,   // inside a trailer field, up to its LF
    kTrailerLf,     // the LF of the blank line that ends the body
    kDone,
  };
  // One byte outside chunk data; false when the body is refused.
  bool Step(char c);

  uint64_t maxSize_;
  State state_ = State::kSize;
  uint64_t remaining_ = 0;
  int digits_ = 0;
};

template <class Sink>
ChunkedDecoder::Result ChunkedDecoder::Feed(const char* begin, const char* end, Sink&& sink,
                                            size_t* consumed) {
  const char* p = begin;
  Result result = Result::kNeedMore;
  while (p < end && state_ != State::kDone) {
    if (state_ == State::kData) {
      const size_t available = static_cast<size_t>(end - p);
      const size_t take = remaining_ < available ? static_cast<size_t>(remaining_) : available;
      if (!sink(p, take)) {
        result = Result::kRefused;
        break;
      }
      p += take;
      remaining_ -= take;
      if (remaining_ == 0) state_ = State::kDataEnd;
      continue;
    }
    if (!Step(*p)) {
      result = Result::kRefused;
      break;
    }
    ++p;
  }
  if (state_ == State::kDone) result = Result::kDone;
  if (consumed != nullptr) *consumed = static_cast<size_t>(p - begin);
  return result;
}

}  // namespace tavonet::http

#endif  // TAVONET_HTTP_CHUNKED_DECODER_H
