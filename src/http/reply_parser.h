// SPDX-License-Identifier: MIT
// ParseReplyHead: the head of one HTTP/1.x reply (status line and header lines) read from a byte
// range, as a pure function; and the status table that maps a status code to its index.
#ifndef TAVONET_HTTP_REPLY_PARSER_H
#define TAVONET_HTTP_REPLY_PARSER_H

#include <cstddef>
#include <cstdint>

#include "http/error_codes.h"
#include "http/url.h"

namespace tavonet::http {

class HeaderFields;

// Index of the status-table row for codes not in the table.
constexpr int kStatusIndexOther = 37;
// Index of the 401 row.
constexpr int kStatusIndexUnauthorized = 16;

// The status index of a code: its table row, kStatusIndexOther when absent.
int StatusIndexOf(int code);
// True for the rows of 1xx and 2xx codes: replies that accept the request.
bool IsSuccessIndex(int statusIndex);
// The reason phrase of a row, null for kStatusIndexOther or outside the table.
const char* ReasonOf(int statusIndex);

// Results of ParseReplyHead besides a head length.
constexpr ptrdiff_t kReplyIncomplete = -2;  // the bytes end inside the head
constexpr ptrdiff_t kReplyRefused = -1;     // no further bytes can make these a reply head

// What ParseReplyHead learnt of a head. The status fields are set as soon as the status line is
// accepted, even when the header lines then fail or are still missing.
struct ReplyHead {
  int statusCode = -1;                 // 100 to 505 once the status line is accepted
  int statusIndex = kStatusIndexOther;
  int32_t version = kHttpNone;         // kHttp10, kHttp11, or kHttpNone for another minor version
  // The reason phrase of an accepted status line: the bytes after the code and the blanks that
  // follow it, up to the line's CR (a range of the parsed input; empty when none).
  const char* reason = nullptr;
  size_t reasonLength = 0;
  // kReplyRefused: the fault. kReplyIncomplete: the fault of a reply that ends where the bytes
  // do (kConnectionLost with no bytes, kReplyLineCorrupt inside the status line, kReplyHeader
  // after it). A complete head: kNoFailure.
  ErrorIndex error = ErrorIndex::kNoFailure;
};

// Parses one reply head in [begin, end): the status line "HTTP/%d.%d %d" (numbers as scanf
// reads them), ended by its first CR (with the LF after it, or alone) or a bare LF, then the
// header lines up to the first empty line after a line end, lines ending in CRLF or, as RFC 9112
// 2.2 lets a recipient read them, a bare LF ("\r\n\r\n", "\n\n", "\r\n\n", "\n\r\n"); they
// must hold at least one byte. A code of 300 or more needs a space after it (the reason phrase
// may be empty).
//
// Returns the head length, blank line included (the body starts at begin + length),
// kReplyIncomplete or kReplyRefused; head receives the status fields and the error. headers,
// when not null, receives the header lines of a complete head (the caller resets it first); with
// null the head is only framed. Nothing outside [begin, end) is read; any bytes are safe, NULs
// included. The verdict on a prefix that is not kReplyIncomplete holds for every longer input,
// so a caller may parse again from begin each time more bytes arrive.
ptrdiff_t ParseReplyHead(const char* begin, const char* end, ReplyHead& head,
                         HeaderFields* headers);

// The end of the header lines that start at begin: the byte after the first empty line that
// follows a line end, lines ended by CRLF or a bare LF (either way round); null while the bytes
// in [begin, end) hold no such line. Only [begin, end) is read.
const char* FindHeadEnd(const char* begin, const char* end);

}  // namespace tavonet::http

#endif  // TAVONET_HTTP_REPLY_PARSER_H
