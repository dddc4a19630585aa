// SPDX-License-Identifier: MIT
// The status table and ParseReplyHead: status line and header framing of one reply head.
#include "http/reply_parser.h"

#include <algorithm>
#include <cstring>
#include <iterator>

#include "base/decimal.h"
#include "http/header_fields.h"

namespace tavonet::http {
namespace {

struct StatusRow {
  const char* reason;
  int code;
};

// Row number = status index; index 37 stands for every other code.
constexpr StatusRow kStatusTable[] = {
    {"Continue", 100},
    {"Switching protocols", 101},
    {"OK", 200},
    {"Created", 201},
    {"Accepted", 202},
    {"Non-Authoritative Information", 203},
    {"No Content", 204},
    {"Reset Content", 205},
    {"Partial Content", 206},
    {"Multiple Choices", 300},
    {"Moved Permanently", 301},
    {"Moved Temporarily", 302},
    {"See Other", 303},
    {"Not Modified", 304},
    {"User Proxy", 305},
    {"Bad Request", 400},
    {"Unauthorized", 401},
    {"Payment Required", 402},
    {"Forbidden", 403},
    {"Not Found", 404},
    {"Method Not Allowed", 405},
    {"Not Acceptable", 406},
    {"Proxy Authentication Required", 407},
    {"Request Time-out", 408},
    {"Conflict", 409},
    {"Gone", 410},
    {"Length Required", 411},
    {"Precondition Failed", 412},
    {"Request Entity Too Large", 413},
    {"Request-URI Too Long", 414},
    {"Unsupported Media Type", 415},
    {"Internal Server Error", 500},
    {"Not Implemented", 501},
    {"Bad Gateway", 502},
    {"Service Unavailable", 503},
    {"Gateway Timeout", 504},
    {"HTTP Version Not Supported", 505},
};
static_assert(std::size(kStatusTable) == kStatusIndexOther);

// Index of the first 3xx row: below it a reply is 1xx or 2xx.
constexpr int kFirstNonSuccessIndex = 9;

inline bool IsSpace(char c) { return c == ' ' || (c >= '\t' && c <= '\r'); }

// Reads one "%d" as scanf does (white space, sign, digits), saturated to the int range.
bool ScanInt(const char*& p, const char* end, int& out) {
  const base::DecimalParse<int32_t> number = base::ParseDecimal<int32_t>(
      p, end, base::Blanks::kAnyWhiteSpace, base::Sign::kAllowed, base::Overflow::kSaturate);
  if (!number.ok) return false;
  out = number.value;
  p = number.next;
  return true;
}

struct StatusLine {
  int major = 0, minor = 0, code = 0;
  const char* codeStart = nullptr;  // the code's sign or first digit
  const char* codeEnd = nullptr;    // the byte after the code
};

// How many of "HTTP/%d.%d %d" the line [p, end) fills, as scanf counts.
int ScanStatusLine(const char* p, const char* end, StatusLine& line) {
  constexpr char kPrefix[] = "HTTP/";
  if (end - p < 5 || std::memcmp(p, kPrefix, 5) != 0) return 0;
  p += 5;
  if (!ScanInt(p, end, line.major)) return 0;
  if (p >= end || *p != '.') return 1;
  ++p;
  if (!ScanInt(p, end, line.minor)) return 1;
  while (p < end && IsSpace(*p)) ++p;
  line.codeStart = p;
  if (!ScanInt(p, end, line.code)) return 2;
  line.codeEnd = p;
  return 3;
}

// The fault of a complete status line [begin, end), kNoFailure when it is accepted.
ErrorIndex CheckStatusLine(const char* begin, const char* end, StatusLine& line) {
  if (ScanStatusLine(begin, end, line) < 3) return ErrorIndex::kReplyLineCorrupt;
  if (line.major != 1 || line.minor >= 2 || line.code < 100 || line.code > 505) {
    return ErrorIndex::kReplyVersion;
  }
  if (line.code >= 300) {
    // A failure reply must carry a space after its code (before the reason phrase).
    const char* lastSpace = nullptr;
    for (const char* p = begin; p < end; ++p) {
      if (*p == ' ') lastSpace = p;
    }
    if (lastSpace == nullptr || lastSpace < line.codeStart) return ErrorIndex::kReplyHeader;
  }
  return ErrorIndex::kNoFailure;
}

ptrdiff_t Stop(ReplyHead& head, ptrdiff_t verdict, ErrorIndex error) {
  head.error = error;
  return verdict;
}

}  // namespace

int StatusIndexOf(int code) {
  for (int i = 0; i < kStatusIndexOther; ++i) {
    if (kStatusTable[i].code == code) return i;
  }
  return kStatusIndexOther;
}

bool IsSuccessIndex(int statusIndex) {
  return statusIndex >= 0 && statusIndex < kFirstNonSuccessIndex;
}

const char* ReasonOf(int statusIndex) {
  if (statusIndex < 0 || statusIndex >= kStatusIndexOther) return nullptr;
  return kStatusTable[statusIndex].reason;
}

ptrdiff_t ParseReplyHead(const char* begin, const char* end, ReplyHead& head,
                         HeaderFields* headers) {
  head = ReplyHead{};
  if (begin == nullptr || end == nullptr || begin >= end) {
    return Stop(head, kReplyIncomplete, ErrorIndex::kConnectionLost);
  }
  // The status line ends at its first CR or LF; a CR further on belongs to the header lines.
  const char* lineEnd = begin;
  while (lineEnd < end && *lineEnd != '\r' && *lineEnd != '\n') ++lineEnd;
  if (lineEnd == end) return Stop(head, kReplyIncomplete, ErrorIndex::kReplyLineCorrupt);
  StatusLine line;
  const ErrorIndex lineFault = CheckStatusLine(begin, lineEnd, line);
  if (lineFault != ErrorIndex::kNoFailure) return Stop(head, kReplyRefused, lineFault);
  head.statusCode = line.code;
  head.statusIndex = StatusIndexOf(line.code);
  head.version = line.minor == 1 ? kHttp11 : line.minor == 0 ? kHttp10 : kHttpNone;
  const char* reason = line.codeEnd;
  while (reason < lineEnd && (*reason == ' ' || *reason == '\t')) ++reason;
  head.reason = reason;
  head.reasonLength = static_cast<size_t>(lineEnd - reason);
  const char* fields = lineEnd + 1;
  if (*lineEnd == '\r') {
    // Whether an LF follows the CR is known only with the next byte.
    if (fields >= end) return Stop(head, kReplyIncomplete, ErrorIndex::kReplyHeader);
    if (*fields == '\n') ++fields;
  }
  const char* headEnd = FindHeadEnd(fields, end);
  if (headEnd == nullptr) return Stop(head, kReplyIncomplete, ErrorIndex::kReplyHeader);
  // The header text ends where the line end of its last line (CRLF or a bare LF) starts.
  const char* lf = headEnd[-2] == '\n' ? headEnd - 2 : headEnd - 3;
  const char* blank = lf > fields && lf[-1] == '\r' ? lf - 1 : lf;
  // Header text is required: a blank line right after the status line is refused.
  if (blank == fields) return Stop(head, kReplyRefused, ErrorIndex::kReplyHeader);
  if (headers != nullptr) headers->Parse(fields, blank);
  return headEnd - begin;
}

const char* FindHeadEnd(const char* begin, const char* end) {
  for (const char* lf = begin; lf < end; ++lf) {
    lf = static_cast<const char*>(std::memchr(lf, '\n', static_cast<size_t>(end - lf)));
    if (lf == nullptr) break;
    if (lf + 1 < end && lf[1] == '\n') return lf + 2;
    if (lf + 2 < end && lf[1] == '\r' && lf[2] == '\n') return lf + 3;
  }
  return nullptr;
}

}  // namespace tavonet::http
