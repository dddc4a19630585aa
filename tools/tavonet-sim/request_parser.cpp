// SPDX-License-Identifier: MIT
// The simulator's HTTP/1.1 request parser and chunked body decoder.
#include "request_parser.h"

#include <algorithm>
#include <cctype>

namespace tavonet::sim {
namespace {

// Checks and splits raw HTTP bytes without doing any I/O. ScanForHeadEnd looks for the blank line
// in the bytes received so far, and ParseRequestHead then takes exactly that many bytes and fills
// a Request or returns an error status. A chunked body goes through ChunkedDecoder, which keeps
// its state between calls and hands the data to a sink. The remaining functions decode targets,
// queries, host fields and numbers, and report bad input by returning false. Character classes are
// tested on unsigned char, because the ctype functions are undefined for negative values.
bool IsTchar(unsigned char c) {
  if (std::isalnum(c)) return true;
  switch (c) {
    case '!': case '#': case '$': case '%': case '&': case '\'': case '*': case '+':
    case '-': case '.': case '^': case '_': case '`': case '|': case '~':
      return true;
    default:
      return false;
  }
}

// Field value bytes: visible ASCII, obs-text, blanks (RFC 9110 5.5).
bool IsFieldValueByte(unsigned char c) { return c == ' ' || c == '\t' || (c >= 0x21 && c != 0x7F); }

std::string ToLower(std::string_view text) {
  std::string out(text);
  for (char& c : out) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return out;
}

bool EqualsNoCase(std::string_view a, std::string_view b) {
  return a.size() == b.size() && ToLower(a) == ToLower(b);
}

// The result is a view into the caller's text and lives no longer than that text.
std::string_view TrimBlanks(std::string_view text) {
  while (!text.empty() && (text.front() == ' ' || text.front() == '\t')) text.remove_prefix(1);
  while (!text.empty() && (text.back() == ' ' || text.back() == '\t')) text.remove_suffix(1);
  return text;
}

int HexValue(unsigned char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

}  // namespace

// Names are compared byte for byte, which works because ParseRequestHead stores them in lower
// case. The first match wins, and the pointer is valid only while the headers stay unchanged.
const std::string* Request::Find(std::string_view lowerName) const {
  for (const HeaderField& field : headers) {
    if (field.name == lowerName) return &field.value;
  }
  return nullptr;
}

std::size_t Request::Count(std::string_view lowerName) const {
  return static_cast<std::size_t>(std::count_if(
      headers.begin(), headers.end(), [&](const HeaderField& f) { return f.name == lowerName; }));
}

// Rescans from the first byte on every call, so the caller passes the whole buffer, not just the
// new bytes. For "GET / HTTP/1.1\r\nHost: a\r\n\r\n" the last line feed is at index 26 and the
// length is 27.
HeadScan ScanForHeadEnd(std::string_view buffer) {
  HeadScan scan;
  const std::size_t limit = std::min(buffer.size(), kMaxHeadBytes);
  for (std::size_t i = 0; i < limit; ++i) {
    if (buffer[i] != '\n') continue;
    // A line feed must follow a carriage return; accepting it alone would let two readers split
    // the same head differently.
    if (i == 0 || buffer[i - 1] != '\r') {
      scan.outcome = HeadScan::kBareLineFeed;
      return scan;
    }
    if (i >= 3 && buffer[i - 2] == '\n' && buffer[i - 3] == '\r') {
      scan.outcome = HeadScan::kComplete;
      scan.length = i + 1;
      return scan;
    }
  }
  // Reached only when no blank line ended within the limit, so a head of exactly kMaxHeadBytes
  // still counts as complete.
  if (buffer.size() >= kMaxHeadBytes) scan.outcome = HeadScan::kTooLong;
  return scan;
}

// Returns 0 on success, otherwise the HTTP status to answer with, and sets reason. The output is
// reset first but may be partly filled after an error, so use it only when 0 comes back.
int ParseRequestHead(std::string_view head, Request& out, std::string& reason) {
  out = Request();
  if (head.size() > kMaxHeadBytes) {
    reason = "head longer than 8 KiB";
    return 400;
  }
  // Request line: method SP target SP HTTP-version CRLF.
  std::size_t lineEnd = head.find("\r\n");
  if (lineEnd == std::string_view::npos) {
    reason = "no request line";
    return 400;
  }
  std::string_view line = head.substr(0, lineEnd);
  std::size_t sp1 = line.find(' ');
  std::size_t sp2 = sp1 == std::string_view::npos ? sp1 : line.find(' ', sp1 + 1);
  // Demands exactly two spaces with a method and a target that are not empty; sp2 == sp1 + 1 is
  // the empty target. An empty version falls through to the length check below.
  if (sp1 == 0 || sp1 == std::string_view::npos || sp2 == std::string_view::npos ||
      sp2 == sp1 + 1 || line.find(' ', sp2 + 1) != std::string_view::npos) {
    reason = "malformed request line";
    return 400;
  }
  std::string_view method = line.substr(0, sp1);
  std::string_view target = line.substr(sp1 + 1, sp2 - sp1 - 1);
  std::string_view version = line.substr(sp2 + 1);
  for (unsigned char c : method) {
    if (!IsTchar(c)) {
      reason = "bad method";
      return 400;
    }
  }
  for (unsigned char c : target) {
    if (c <= 0x20 || c >= 0x7F) {
      reason = "NUL, control or non-ASCII byte in the target";
      return 400;
    }
  }
  if (version.size() != 8 || version.substr(0, 5) != "HTTP/" || !std::isdigit(static_cast<unsigned char>(version[5])) ||
      version[6] != '.' || !std::isdigit(static_cast<unsigned char>(version[7]))) {
    reason = "malformed HTTP version";
    return 400;
  }
  // A well-formed version that is not 1.0 or 1.1, such as HTTP/2.0, gets 505, whereas a malformed
  // one gets 400.
  if (version[5] != '1' || (version[7] != '0' && version[7] != '1')) {
    reason = "unsupported HTTP version";
    return 505;
  }
  out.method.assign(method);
  out.target.assign(target);
  out.versionMinor = version[7] - '0';

  // Origin form with or without the leading "/", or absolute form.
  std::string_view rest = target;
  if (rest.size() > 7 && EqualsNoCase(rest.substr(0, 7), "http://")) {
    rest.remove_prefix(7);
    std::size_t slash = rest.find('/');
    rest = slash == std::string_view::npos ? std::string_view() : rest.substr(slash);
  }
  if (!rest.empty() && rest.front() == '/') rest.remove_prefix(1);
  std::size_t question = rest.find('?');
  out.path.assign(rest.substr(0, question));
  if (question != std::string_view::npos) out.query.assign(rest.substr(question + 1));
  if (out.path.find('#') != std::string::npos || out.query.find('#') != std::string::npos) {
    reason = "fragment in the target";
    return 400;
  }

  // Header fields up to the blank line.
  std::size_t pos = lineEnd + 2;
  while (true) {
    std::size_t end = head.find("\r\n", pos);
    if (end == std::string_view::npos) {
      reason = "head not ended by a blank line";
      return 400;
    }
    if (end == pos) {
      // The head must end right at the blank line, which is why the caller cuts it to the length
      // from ScanForHeadEnd.
      if (end + 2 != head.size()) {
        reason = "bytes after the blank line";
        return 400;
      }
      break;
    }
    std::string_view field = head.substr(pos, end - pos);
    pos = end + 2;
    if (field.front() == ' ' || field.front() == '\t') {
      reason = "obsolete line folding";
      return 400;
    }
    std::size_t colon = field.find(':');
    if (colon == 0 || colon == std::string_view::npos) {
      reason = "field line without a name";
      return 400;
    }
    // A blank is not a token character, so "Host : a" is refused as well.
    for (unsigned char c : field.substr(0, colon)) {
      if (!IsTchar(c)) {
        reason = "bad field name";
        return 400;
      }
    }
    std::string_view value = field.substr(colon + 1);
    // Lines are split at CRLF only, so a lone CR or LF would still be inside the value; this check
    // refuses it.
    for (unsigned char c : value) {
      if (!IsFieldValueByte(c)) {
        reason = "NUL, CR or control byte in a field value";
        return 400;
      }
    }
    if (out.headers.size() >= kMaxHeaderFields) {
      reason = "too many header fields";
      return 400;
    }
    out.headers.push_back({ToLower(field.substr(0, colon)), std::string(TrimBlanks(value))});
  }

  // Framing and Host (RFC 9112 3.2, 6).
  if (out.versionMinor == 1 && out.Count("host") != 1) {
    reason = "HTTP/1.1 needs exactly one Host field";
    return 400;
  }
  if (out.versionMinor == 0 && out.Count("host") > 1) {
    reason = "several Host fields";
    return 400;
  }
  if (const std::string* host = out.Find("host")) {
    std::string name;
    unsigned port = 0;
    // Only the syntax matters here; the name and port are thrown away.
    if (!SplitHostField(*host, name, port)) {
      reason = "malformed Host field";
      return 400;
    }
  }
  std::size_t codings = out.Count("transfer-encoding");
  std::size_t lengths = out.Count("content-length");
  // The two fields could disagree on where the body ends, and the next request on the connection
  // would then be read from the wrong place.
  if (codings != 0 && lengths != 0) {
    reason = "Content-Length together with Transfer-Encoding";
    return 400;
  }
  if (codings != 0) {
    // Find cannot return null here, as the count is not zero. A list such as "gzip, chunked" is
    // refused with 501 too.
    if (codings != 1 || !EqualsNoCase(*out.Find("transfer-encoding"), "chunked")) {
      reason = "transfer coding other than chunked";
      return 501;
    }
    if (out.versionMinor == 0) {
      reason = "chunked body in an HTTP/1.0 request";
      return 400;
    }
    out.chunked = true;
  }
  if (lengths != 0) {
    for (const HeaderField& field : out.headers) {
      if (field.name != "content-length") continue;
      std::uint64_t n = 0;
      // Repeated fields are accepted if their numbers agree: "5" and "05" pass, "5" and "6" do
      // not. A list such as "5, 5" fails on the comma.
      if (!ParseDecimal(field.value, n) || (out.hasContentLength && n != out.contentLength)) {
        reason = "bad Content-Length";
        return 400;
      }
      out.hasContentLength = true;
      out.contentLength = n;
    }
  }
  const std::string* connection = out.Find("connection");
  // HTTP/1.0 closes unless the client asks to keep the connection, and HTTP/1.1 keeps it unless
  // the client asks to close.
  if (out.versionMinor == 0) {
    out.keepAlive = connection != nullptr && EqualsNoCase(*connection, "keep-alive");
  } else {
    out.keepAlive = connection == nullptr || !EqualsNoCase(*connection, "close");
  }
  return 0;
}

// The error state is final: later calls to Feed return kError without reading anything.
ChunkedDecoder::Result ChunkedDecoder::Fail(const char* why) {
  state_ = State::kError;
  error_ = why;
  return Result::kError;
}

// Input may be split anywhere, even inside a size line. For "4\r\nWiki\r\n0\r\n\r\n" the sink gets
// "Wiki", the zero size leads to the trailer states, and the last line feed gives kDone. Bytes
// beyond it are left out of consumed and belong to the next request.
ChunkedDecoder::Result ChunkedDecoder::Feed(const char* data, std::size_t length,
                                            std::size_t& consumed, const Sink& sink) {
  consumed = 0;
  if (state_ == State::kDone) return Result::kDone;
  if (state_ == State::kError) return Result::kError;
  while (consumed < length) {
    const unsigned char c = static_cast<unsigned char>(data[consumed]);
    if (state_ == State::kData) {
      // Compares in 64 bits so that a huge chunk size is not truncated where size_t is narrower.
      // remaining_ is above zero in this state, because a zero size goes to the trailer instead.
      std::size_t take = static_cast<std::size_t>(
          std::min<std::uint64_t>(remaining_, length - consumed));
      // When the sink refuses, consumed and remaining_ are left as they were, so the refused bytes
      // do not count as taken.
      if (!sink(data + consumed, take)) return Result::kStopped;
      consumed += take;
      remaining_ -= take;
      bodyBytes_ += take;
      if (remaining_ == 0) state_ = State::kDataCr;
      continue;
    }
    ++consumed;
    // The limit covers size, blanks and extension together, so an endless extension cannot hold
    // the decoder in one line.
    if (state_ == State::kSize || state_ == State::kSizeBlank || state_ == State::kExtension) {
      if (++lineBytes_ > kMaxChunkLineBytes) return Fail("chunk-size line too long");
    }
    switch (state_) {
      case State::kSize: {
        int digit = HexValue(c);
        if (digit >= 0) {
          // Tests the top four bits before they would be shifted out. Sixteen F digits still fit,
          // while a seventeenth digit is refused even after leading zeros.
          if (++digits_ > 16 || (remaining_ >> 60) != 0) return Fail("chunk size too large");
          remaining_ = remaining_ * 16 + static_cast<unsigned>(digit);
        } else if (digits_ == 0) {
          return Fail("chunk-size line without a hex size");
        } else if (c == ';') {
          state_ = State::kExtension;
        } else if (c == ' ' || c == '\t') {
          state_ = State::kSizeBlank;
        } else if (c == '\r') {
          state_ = State::kSizeLf;
        } else {
          return Fail("bad byte in a chunk size");
        }
        break;
      }
      case State::kSizeBlank:
        if (c == ';') {
          state_ = State::kExtension;
        } else if (c == '\r') {
          state_ = State::kSizeLf;
        } else if (c != ' ' && c != '\t') {
          return Fail("bad byte after a chunk size");
        }
        break;
      case State::kExtension:
        if (c == '\r') {
          state_ = State::kSizeLf;
        } else if (!IsFieldValueByte(c)) {
          return Fail("control byte in a chunk extension");
        }
        break;
      case State::kSizeLf:
        if (c != '\n') return Fail("chunk-size line not ended by CRLF");
        // remaining_ needs no reset here: the data state counts it down to zero before the next
        // size line.
        digits_ = 0;
        lineBytes_ = 0;
        state_ = remaining_ == 0 ? State::kTrailerStart : State::kData;
        break;
      case State::kDataCr:
        if (c != '\r') return Fail("chunk data longer than its size");
        state_ = State::kDataLf;
        break;
      case State::kDataLf:
        if (c != '\n') return Fail("chunk data not ended by CRLF");
        state_ = State::kSize;
        break;
      case State::kTrailerStart:
        if (c == '\r') {
          state_ = State::kFinalLf;
          break;
        }
        // The first byte must be a token character; it then falls through so that it is counted
        // like the rest. Trailer contents are checked but not kept.
        if (!IsTchar(c)) return Fail("bad trailer field");
        state_ = State::kTrailerLine;
        [[fallthrough]];
      case State::kTrailerLine:
        // This count is not reset between lines, so the limit applies to the whole trailer
        // section.
        if (++trailerBytes_ > kMaxTrailerBytes) return Fail("trailer section too long");
        if (c == '\r') {
          state_ = State::kTrailerLf;
        } else if (!IsFieldValueByte(c)) {
          return Fail("control byte in a trailer field");
        }
        break;
      case State::kTrailerLf:
        if (c != '\n') return Fail("trailer field not ended by CRLF");
        state_ = State::kTrailerStart;
        break;
      case State::kFinalLf:
        if (c != '\n') return Fail("chunked body not ended by CRLF");
        state_ = State::kDone;
        return Result::kDone;
      // Not reached: data is handled before the switch, and the two final states return either at
      // the top of Feed or as soon as they are entered.
      case State::kData:
      case State::kDone:
      case State::kError:
        break;
    }
  }
  return Result::kNeedMore;
}

// Turns "a%20b" into "a b" and leaves "+" alone. On false, out may hold the part decoded so far.
bool PercentDecode(std::string_view in, std::string& out) {
  out.clear();
  for (std::size_t i = 0; i < in.size(); ++i) {
    unsigned char c = static_cast<unsigned char>(in[i]);
    if (c == '%') {
      // Needs two more characters: "%4" fails, since 0 + 2 >= 2, while "%41" passes.
      if (i + 2 >= in.size()) return false;
      int high = HexValue(static_cast<unsigned char>(in[i + 1]));
      int low = HexValue(static_cast<unsigned char>(in[i + 2]));
      if (high < 0 || low < 0) return false;
      c = static_cast<unsigned char>(high * 16 + low);
      i += 2;
    }
    // Tested after decoding, so "%00" and "%0A" are refused just like the raw bytes. Bytes from
    // 0x80 up pass without a UTF-8 check.
    if (c < 0x20 || c == 0x7F) return false;
    out.push_back(static_cast<char>(c));
  }
  return true;
}

// Splits before decoding, so "%26" and "%3D" inside a value remain data. "a=1&&b" gives a with "1"
// and b with an empty value; order and duplicates are kept.
bool ParseQuery(std::string_view query, std::vector<std::pair<std::string, std::string>>& out) {
  out.clear();
  while (!query.empty()) {
    std::size_t amp = query.find('&');
    std::string_view part = query.substr(0, amp);
    query = amp == std::string_view::npos ? std::string_view() : query.substr(amp + 1);
    if (part.empty()) continue;
    // Only the first "=" separates, so "a=b=c" gives the value "b=c".
    std::size_t eq = part.find('=');
    std::string key;
    std::string value;
    if (!PercentDecode(part.substr(0, eq), key)) return false;
    if (eq != std::string_view::npos && !PercentDecode(part.substr(eq + 1), value)) return false;
    out.emplace_back(std::move(key), std::move(value));
  }
  return true;
}

// "[::1]:8080" gives host "[::1]" with its brackets and port 8080. A missing or empty port gives
// 0.
bool SplitHostField(std::string_view value, std::string& host, unsigned& port) {
  host.clear();
  port = 0;
  std::string_view portText;
  if (!value.empty() && value.front() == '[') {
    std::size_t close = value.find(']');
    if (close == std::string_view::npos || close == 1) return false;
    host.assign(value.substr(0, close + 1));
    std::string_view after = value.substr(close + 1);
    if (!after.empty()) {
      if (after.front() != ':') return false;
      portText = after.substr(1);
    }
  } else {
    // An IPv6 address without brackets fails here: "::1" leaves the host empty.
    std::size_t colon = value.find(':');
    host.assign(value.substr(0, colon));
    if (colon != std::string_view::npos) portText = value.substr(colon + 1);
    if (host.empty()) return false;
    for (unsigned char c : host) {
      if (!std::isalnum(c) && c != '.' && c != '-' && c != '_' && c != '%' && c != '~') return false;
    }
  }
  if (!portText.empty()) {
    std::uint64_t n = 0;
    if (!ParseDecimal(portText, n) || n > 65535) return false;
    port = static_cast<unsigned>(n);
  }
  return true;
}

bool ParseDecimal(std::string_view text, std::uint64_t& out) {
  // Nineteen digits stay below 2^64, so the sum cannot overflow and needs no check in the loop.
  // Signs and blanks are refused, and out is left untouched on failure.
  if (text.empty() || text.size() > 19) return false;
  std::uint64_t n = 0;
  for (unsigned char c : text) {
    if (!std::isdigit(c)) return false;
    n = n * 10 + (c - '0');
  }
  out = n;
  return true;
}

bool ParseHex(std::string_view text, std::uint64_t& out) {
  // Sixteen hex digits fill exactly 64 bits. A "0x" prefix is refused, as x is not a hex digit.
  if (text.empty() || text.size() > 16) return false;
  std::uint64_t n = 0;
  for (unsigned char c : text) {
    int digit = HexValue(c);
    if (digit < 0) return false;
    n = n * 16 + static_cast<unsigned>(digit);
  }
  out = n;
  return true;
}

}  // namespace tavonet::sim
