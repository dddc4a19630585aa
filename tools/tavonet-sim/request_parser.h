// SPDX-License-Identifier: MIT
// The simulator's own HTTP/1.1 request parser: request head, chunked body decoder, query and
// Host helpers. Strict where RFC 9112 is strict; accepts the client's two quirks (a target
// without a leading "/" and chunk-size lines that end in a bare ";").
#ifndef TAVONET_SIM_REQUEST_PARSER_H
#define TAVONET_SIM_REQUEST_PARSER_H

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace tavonet::sim {

constexpr std::size_t kMaxHeadBytes = 8192;     // request line + header fields + blank line
constexpr std::size_t kMaxHeaderFields = 100;
constexpr std::size_t kMaxChunkLineBytes = 1024;  // one chunk-size line with its extension
constexpr std::size_t kMaxTrailerBytes = 8192;

struct HeaderField {
  std::string name;   // lower case
  std::string value;  // without surrounding blanks
};

// One parsed request head.
struct Request {
  std::string method;
  std::string target;  // exactly as on the request line
  std::string path;    // target without a leading "/" (or scheme and authority) and query
  std::string query;   // text after the first "?", undecoded
  int versionMinor = 1;
  std::vector<HeaderField> headers;
  bool chunked = false;
  bool hasContentLength = false;
  std::uint64_t contentLength = 0;
  bool keepAlive = true;

  // The value of the first field with this lower-case name, or null.
  const std::string* Find(std::string_view lowerName) const;
  std::size_t Count(std::string_view lowerName) const;
};

// Where the head ends in `buffer`.
struct HeadScan {
  enum Outcome { kIncomplete, kComplete, kTooLong, kBareLineFeed } outcome = kIncomplete;
  std::size_t length = 0;  // kComplete: bytes of the head including the blank line
};
HeadScan ScanForHeadEnd(std::string_view buffer);

// Parses a complete head (as ScanForHeadEnd found it). Returns 0 and fills `out` when the
// head is a valid request; else the status to answer: 400 (malformed, no or several Host
// fields, Content-Length with chunked, bad Content-Length), 501 (a transfer coding other
// than chunked) or 505 (an HTTP version other than 1.0 and 1.1). `reason` says why.
int ParseRequestHead(std::string_view head, Request& out, std::string& reason);

// Incremental decoder of a chunked body (RFC 9112 7.1), fed in pieces of any size.
class ChunkedDecoder {
 public:
  enum class Result {
    kNeedMore,  // all input consumed, body not finished
    kDone,      // last chunk and trailer section read; `consumed` ends at the body's end
    kStopped,   // the sink asked to stop; `consumed` stops after the data it accepted
    kError,     // malformed; Error() says what
  };
  // Receives body data; returns false to stop decoding.
  using Sink = std::function<bool(const char* data, std::size_t length)>;

  Result Feed(const char* data, std::size_t length, std::size_t& consumed, const Sink& sink);
  const std::string& Error() const { return error_; }
  std::uint64_t BodyBytes() const { return bodyBytes_; }

 private:
  enum class State {
    kSize,        // hex digits of the chunk size
    kSizeBlank,   // blanks after the digits, before ";" or CR
    kExtension,   // after ";" up to CR; the client sends nothing after the ";"
    kSizeLf,      // LF ending the size line
    kData,        // chunk data, `remaining_` bytes left
    kDataCr,      // CR after the data; anything else means data longer than its chunk
    kDataLf,
    kTrailerStart,  // start of a trailer field line or of the final CRLF
    kTrailerLine,
    kTrailerLf,
    kFinalLf,
    kDone,
    kError,
  };
  Result Fail(const char* why);

  State state_ = State::kSize;
  std::uint64_t remaining_ = 0;
  std::uint64_t bodyBytes_ = 0;
  std::size_t digits_ = 0;
  std::size_t lineBytes_ = 0;
  std::size_t trailerBytes_ = 0;
  std::string error_;
};

// Decodes %XX escapes. False for a broken escape or a decoded NUL or control byte.
bool PercentDecode(std::string_view in, std::string& out);

// Splits "a=1&b=2" into decoded pairs; false when any part fails to decode.
bool ParseQuery(std::string_view query, std::vector<std::pair<std::string, std::string>>& out);

// Splits a Host field value into host and port ("name:8080", "[::1]:80", "name"); the port is
// 0 when absent. False for an empty or malformed value.
bool SplitHostField(std::string_view value, std::string& host, unsigned& port);

// Strict unsigned decimal / hexadecimal text to number: digits only, no overflow.
bool ParseDecimal(std::string_view text, std::uint64_t& out);
bool ParseHex(std::string_view text, std::uint64_t& out);

}  // namespace tavonet::sim

#endif  // TAVONET_SIM_REQUEST_PARSER_H
