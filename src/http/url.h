// SPDX-License-Identifier: MIT
// Shared HTTP helpers without state: method names, splitting an "http://" URL, media types by
// file-name ending, 64-bit number texts and the reverse lookup of a dotted IPv4 address.
#ifndef TAVONET_HTTP_URL_H
#define TAVONET_HTTP_URL_H

#include <cstdint>
#include <string>

namespace tavonet::http {

// Request method codes; the names are the tokens of the request line.
enum HttpMethod : int32_t {
  kMethodNone = -1,
  kMethodDelete = 0,
  kMethodGet = 1,
  kMethodHead = 2,
  kMethodOptions = 3,
  kMethodPost = 4,
  kMethodPut = 5,
  kMethodTrace = 6,
};

// Protocol version codes of requests and replies.
enum HttpVersion : int32_t {
  kHttp10 = 401,
  kHttp11 = 402,
  kHttpNone = 403,
};

// The method token of a code, or null for a code outside 0 to 6.
const char* HttpMethodName(int32_t code);

// Splits "http://server[:port]/path" (scheme without regard to case). The path is the text after
// the first "/" behind the server part, query included, and may be empty; without a ":" before
// that "/" the port is 80. False, outputs unchanged, for another scheme or without a "/".
bool ParseHttpUrl(const char* url, std::string& serverName, int32_t& port, std::string& path);

// The media type of a file-name ending: the first table row whose ending starts `ending`
// (without regard to case) wins. Null when nothing matches or `ending` is null.
const char* MediaTypeForEnding(const char* ending);

// Upper-case hexadecimal without leading zeros ("0" for 0).
void FormatHex64(uint64_t value, std::string& out);
// Unsigned decimal.
void FormatDecimal64(uint64_t value, std::string& out);

// The official host name of a dotted IPv4 address by reverse lookup; false, name unchanged,
// when address is null, not a dotted address (or 255.255.255.255) or has no entry.
bool LookUpHostName(const char* address, std::string& name);

}  // namespace tavonet::http

#endif  // TAVONET_HTTP_URL_H
