// SPDX-License-Identifier: MIT
// ChunkDecoder: counts the data bytes of an HTTP/1.1 chunked body (RFC 7230 4.1) without
// keeping them, for the discarding sink.
#ifndef TAVONET_BENCH_CHUNK_DECODER_H
#define TAVONET_BENCH_CHUNK_DECODER_H

#include <cstddef>
#include <cstdint>

namespace tavonet::bench {

class ChunkDecoder {
 public:
  enum class State {
    kSize,         // hex digits of a chunk-size line
    kExtension,    // the rest of a size line (extensions, ";" without a name) up to its LF
    kData,         // inside chunk data; DataRemaining() bytes to go
    kDataCr,       // the CR after chunk data
    kDataLf,       // the LF after chunk data
    kTrailer,      // trailer lines after the last chunk, up to the empty line
    kDone,         // the empty line after the last chunk was read
    kError,        // malformed framing; nothing more is accepted
  };

  // Consumes up to length bytes and returns how many it took; it stops early only at kDone
  // or kError (the rest belongs to the next message, or is garbage).
  size_t Consume(const char* data, size_t length);
  // Counts n bytes of chunk data that the caller discarded unread; n <= DataRemaining().
  void SkipData(uint64_t n);

  State state() const { return state_; }
  // Bytes of the current chunk still to come; 0 outside kData.
  uint64_t DataRemaining() const { return state_ == State::kData ? remaining_ : 0; }
  // The size of the chunk being read (or the last one), from its size line.
  uint64_t ChunkSize() const { return chunkSize_; }
  // Data bytes of all chunks so far.
  uint64_t BodyBytes() const { return bodyBytes_; }

 private:
  // A chunk larger than this or a size line or trailer longer than kMaxLine is an error.
  static constexpr uint64_t kMaxChunk = uint64_t(1) << 40;
  static constexpr size_t kMaxLine = 4096;

  State state_ = State::kSize;
  uint64_t remaining_ = 0;
  uint64_t chunkSize_ = 0;
  uint64_t bodyBytes_ = 0;
  size_t lineLength_ = 0;
  int digits_ = 0;
};

}  // namespace tavonet::bench

#endif  // TAVONET_BENCH_CHUNK_DECODER_H
