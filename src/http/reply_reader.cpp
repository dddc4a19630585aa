// The status table and the reply reader: status line, header block and body of one reply.
#include "http/reply_reader.h"

#include <algorithm>
#include <cstring>
#include <iterator>

#include "http/connection.h"

namespace tavonet::http {
namespace {

// Reads one HTTP reply from the connection's receive block in three steps: status line, header
// block, body. Each of the first two steps moves the block's read position, so the next starts
// where it stopped and the order is fixed. ReadReplyForMethod is the entry by request method; it
// runs ReadReply and then settles the content length and the rest of the body. Failures travel as
// a false result plus an error index set on the connection. A status code is turned into a table
// row number, and the later decisions compare that number, not the code.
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
// Catches a row added or removed without changing kStatusIndexOther. It does not check
// kFirstNonSuccessIndex (9) or kStatusIndexUnauthorized (16), which must move with the rows too.
static_assert(std::size(kStatusTable) == kStatusIndexOther);

// Index of the first 3xx row: below it a reply is 1xx or 2xx.
constexpr int kFirstNonSuccessIndex = 9;

// Unlike std::isspace, this does not depend on the locale and accepts negative char values.
inline bool IsSpace(char c) {
  return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r';
}

// Reads one "%d" as scanf would (blanks, sign, digits), saturated to the int range.
bool ScanInt(const char*& p, const char* end, int& out, const char** digitsStart) {
  while (p < end && IsSpace(*p)) ++p;
  // Taken before the sign, and set even when no number follows.
  if (digitsStart != nullptr) *digitsStart = p;
  bool negative = false;
  if (p < end && (*p == '+' || *p == '-')) negative = *p++ == '-';
  if (p >= end || *p < '0' || *p > '9') return false;
  int64_t value = 0;
  for (; p < end && *p >= '0' && *p <= '9'; ++p) {
    // Once value exceeds INT32_MAX, further digits are consumed but not added, so the int64_t
    // cannot overflow. For "99999999999" value stops at 9999999999 and is clamped to 2147483647.
    if (value <= INT32_MAX) value = value * 10 + (*p - '0');
  }
  if (negative) value = -value;
  out = static_cast<int>(std::clamp<int64_t>(value, INT32_MIN, INT32_MAX));
  return true;
}

// How many of "HTTP/%d.%d %d" a line fills (scanf's count).
int ScanStatusLine(const char* p, const char* end, int& major, int& minor, int& code,
                   const char*& codeStart) {
  constexpr char kPrefix[] = "HTTP/";
  if (end - p < 5 || std::memcmp(p, kPrefix, 5) != 0) return 0;
  p += 5;
  if (!ScanInt(p, end, major, nullptr)) return 0;
  if (p >= end || *p != '.') return 1;
  ++p;
  if (!ScanInt(p, end, minor, nullptr)) return 1;
  while (p < end && IsSpace(*p)) ++p;
  // "HTTP/1.1 200 OK" fills all three numbers. "HTTP/1.1200" yields 2, because the minor number
  // takes every digit and leaves none for the code.
  if (!ScanInt(p, end, code, &codeStart)) return 2;
  return 3;
}

// Returns the start of the first match, not the byte after it, or null when there is none.
const char* Find(const char* begin, const char* end, const char* needle) {
  const size_t n = std::strlen(needle);
  const char* at = std::search(begin, end, needle, needle + n);
  return at == end ? nullptr : at;
}

}  // namespace

// Linear search for an exact match: 404 gives 19, while an unlisted code such as 299 gives 37
// whatever its class.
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

HttpReplyReader::HttpReplyReader(HttpConnection& connection)
    : connection_(connection), versionCode_(kHttpNone) {
  body_.reserve(64);
}

// ReadReply does not call this itself, so without a reset a refused status line leaves the
// previous reply's code, index and body in place.
void HttpReplyReader::Reset() {
  headers_.Reset();
  statusCode_ = -1;
  versionCode_ = kHttpNone;
  statusIndex_ = kStatusIndexOther;
  body_.clear();
}

bool HttpReplyReader::ReadStatusLine() {
  ACE_Message_Block& block = connection_.GetReceiveBlock();
  const char* begin = block.rd_ptr();
  const char* end = block.wr_ptr();
  // The line ends at its first CR, "\r\n" or a lone "\r"; a CR further on belongs to the
  // headers.
  const char* lineEnd = static_cast<const char*>(std::memchr(begin, '\r', end - begin));
  // Two bytes to skip for CRLF, one for a lone CR. The bounds test keeps lineEnd[1] within the
  // received bytes.
  const size_t terminator = lineEnd != nullptr && lineEnd + 1 < end && lineEnd[1] == '\n' ? 2 : 1;
  if (lineEnd == nullptr) {
    connection_.SetErrorIndex(ErrorIndex::kReplyLineCorrupt);
    return false;
  }
  connection_.GetScratchText().assign(begin, lineEnd);
  int major = 0, minor = 0, code = 0;
  const char* codeStart = nullptr;
  if (ScanStatusLine(begin, lineEnd, major, minor, code, codeStart) < 3) {
    connection_.SetErrorIndex(ErrorIndex::kReplyLineCorrupt);
    return false;
  }
  if (major != 1 || minor >= 2 || code < 100 || code > 505) {
    connection_.SetErrorIndex(ErrorIndex::kReplyVersion);
    return false;
  }
  if (code >= 300) {
    // A failure reply must carry a reason phrase after its code.
    const char* lastSpace = nullptr;
    for (const char* p = begin; p < lineEnd; ++p) {
      if (*p == ' ') lastSpace = p;
    }
    // The space must come at or after the code's start: "HTTP/1.1 404" has only the one before the
    // code and is refused, while "HTTP/1.1 404 " passes with an empty phrase.
    if (lastSpace == nullptr || lastSpace < codeStart) {
      connection_.SetErrorIndex(ErrorIndex::kReplyHeader);
      return false;
    }
  }
  // The members are stored only after every check has passed.
  statusCode_ = code;
  versionCode_ = minor == 1 ? kHttp11 : minor == 0 ? kHttp10 : kHttpNone;
  statusIndex_ = StatusIndexOf(code);
  block.rd_ptr(const_cast<char*>(lineEnd) + terminator);
  connection_.SetErrorIndex(ErrorIndex::kNoFailure);
  return true;
}

bool HttpReplyReader::ReadHeaders() {
  ACE_Message_Block& block = connection_.GetReceiveBlock();
  const char* begin = block.rd_ptr();
  const char* headEnd = Find(begin, block.wr_ptr(), "\r\n\r\n");
  if (headEnd == nullptr || !headers_.ParseHeaderBlock(begin, headEnd)) {
    connection_.SetErrorIndex(ErrorIndex::kReplyHeader);
    return false;
  }
  // The read position stays on the blank line's "\r\n\r\n", not after it; ReadBody relies on this
  // and strips those four bytes.
  block.rd_ptr(const_cast<char*>(headEnd));
  const std::string& length = headers_.GetContentLength();
  connection_.SetReplyContentLength(length.empty() ? 0 : HttpHeaders::DecimalPrefix(length));
  connection_.SetErrorIndex(ErrorIndex::kNoFailure);
  return true;
}

// Copies what has already arrived and leaves the read position alone. After ReadHeaders the block
// starts with "\r\n\r\n", so the four-byte branch applies, and a block of exactly four bytes gives
// an empty body.
void HttpReplyReader::ReadBody() {
  ACE_Message_Block& block = connection_.GetReceiveBlock();
  const char* p = block.rd_ptr();
  const size_t n = block.length();
  connection_.SetErrorIndex(ErrorIndex::kNoFailure);
  if (n == 0) {
    body_.clear();
  } else if (n == 2) {
    if ((p[0] == '\r' && p[1] == '\r') || (p[0] == '\n' && p[1] == '\n')) {
      body_.clear();
    } else {
      body_.assign(p, 2);
    }
  } else if (n > 3 && std::memcmp(p, "\r\n\r\n", 4) == 0) {
    body_.assign(p + 4, n - 4);
  } else {
    body_.assign(p, n);
  }
}

bool HttpReplyReader::BodyCheck() {
  // A HEAD reply has no body whatever its Content-Length says; a download goes to its file.
  if (connection_.GetMethod() == kMethodHead || connection_.IsBodyToFile()) return true;
  return connection_.ReadRemainingBody();
}

bool HttpReplyReader::ReadReply() {
  // Tested first, so that an empty block is reported as a lost connection and not as a corrupt
  // status line.
  if (connection_.GetReceiveBlock().length() == 0) {
    connection_.SetErrorIndex(ErrorIndex::kConnectionLost);
    return false;
  }
  if (!ReadStatusLine() || !ReadHeaders()) return false;
  ReadBody();
  // A 1xx or 2xx reply returns without the body check, which ReadReplyForMethod then makes.
  // Unlisted codes have index 37 and go on below, even one such as 299.
  if (statusIndex_ < kFirstNonSuccessIndex) return true;
  if (statusIndex_ == kStatusIndexUnauthorized) {
    const std::string& challenge = headers_.GetWwwAuthenticate();
    // A 401 without a challenge records an error but does not end the read; the result still comes
    // from BodyCheck.
    if (challenge.empty()) {
      connection_.SetErrorIndex(ErrorIndex::kNoAuthScheme);
    } else {
      connection_.TakeChallenge(challenge);
    }
  }
  return BodyCheck();
}

bool HttpReplyReader::ReadReplyForMethod() {
  switch (connection_.GetMethod()) {
    case kMethodGet: {
      if (!ReadReply()) return false;
      const std::string& length = headers_.GetContentLength();
      const int64_t value = length.empty() ? 0 : HttpHeaders::DecimalPrefix(length);
      // The GET length is read as a 32-bit number, sign-extended.
      connection_.SetReplyContentLength(std::clamp<int64_t>(value, INT32_MIN, INT32_MAX));
      return BodyCheck();
    }
    case kMethodHead: {
      if (!ReadReply()) return false;
      const std::string& length = headers_.GetContentLength();
      // For HEAD a missing length is an error, whereas ReadHeaders and the GET case count it as 0.
      if (length.empty()) {
        connection_.SetErrorIndex(ErrorIndex::kNoContentLength);
        return false;
      }
      connection_.SetReplyContentLength(HttpHeaders::DecimalPrefix(length));
      return BodyCheck();
    }
    case kMethodPut:
      if (!ReadReply()) return false;
      return BodyCheck();
    default:
      connection_.SetErrorIndex(ErrorIndex::kUnsupportedMethod);
      return false;
  }
}

}  // namespace tavonet::http
