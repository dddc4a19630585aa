// SPDX-License-Identifier: MIT
// Method names, URL splitting, media types, 64-bit number texts and reverse host lookup.
#include "http/url.h"

#include <cstdio>
#include <cstring>

#include <ace/INET_Addr.h>
#include <ace/OS_NS_netdb.h>
#include <ace/OS_NS_arpa_inet.h>
#include <ace/OS_NS_strings.h>

#include "base/decimal.h"

namespace tavonet::http {
namespace {

// Stateless conversions between HTTP texts, codes and numbers. The table lookups return pointers
// to string literals, which the caller must not free, or null when nothing fits; the other
// functions write to the caller's strings. URL splitting and host lookup make all their checks
// before the first assignment, so a false return leaves the outputs as they were. This first table
// is indexed directly by HttpMethod code, so its order must follow the enum.
constexpr const char* kMethodNames[] = {"DELETE", "GET", "HEAD", "OPTIONS", "POST", "PUT", "TRACE"};

struct MediaRow {
  const char* ending;
  const char* type;
};

// First match wins, so the order is part of the behaviour.
constexpr MediaRow kMediaTypes[] = {
    {"htm", "text/html"},        {"html", "text/html"},
    {"js", "text/html"},         {"css", "text/html"},
    {"sdp", "text/plain"},       {"txt", "text/plain"},
    {"log", "text/plain"},       {"gif", "image/gif"},
    {"jpg", "image/jpeg"},       {"jpeg", "image/jpeg"},
    {"jpe", "image/jpeg"},       {"tif", "image/tiff"},
    {"tiff", "image/tiff"},      {"bmp", "image/bmp"},
    {"mp3", "audio/mpeg"},       {"wav", "audio/x-wav"},
    {"avi", "video/x-msvideo"},  {"vob", "video/x-msvideo"},
    {"qt", "video/quicktime"},   {"mov", "video/quicktime"},
    {"mpg", "video/mpeg"},       {"mpeg", "video/mpeg"},
    {"mpe", "video/mpeg"},       {"pdf", "application/pdf"},
    {"ppt", "application/powerpoint"}, {"rtf", "application/rtf"},
    {"dvi", "application/x-dvi"}, {"zip", "application/zip"},
    {"tvg", "application/tavo"}, {"tvi", "application/tavo"},
};

constexpr const char kScheme[] = "http://";
// sizeof counts the terminating NUL, hence the minus 1: 7 characters.
constexpr size_t kSchemeLength = sizeof kScheme - 1;

// Copies up to maxDigits characters, ending early at a NUL or space. out is cleared first, so text
// must not point into it.
void CopyFormatted(const char* text, size_t maxDigits, std::string& out) {
  out.clear();
  for (size_t i = 0; i < maxDigits && text[i] != '\0' && text[i] != ' '; ++i) out += text[i];
}

}  // namespace

const char* HttpMethodName(int32_t code) {
  // kMethodTrace doubles as the table's last index; a method added after it needs both this bound
  // and a new table entry.
  if (code < 0 || code > kMethodTrace) return nullptr;
  return kMethodNames[code];
}

bool ParseHttpUrl(const char* url, std::string& serverName, int32_t& port, std::string& path) {
  if (url == nullptr) return false;
  const size_t length = std::strlen(url);
  if (length <= kSchemeLength || ACE_OS::strncasecmp(url, kScheme, kSchemeLength) != 0) return false;
  const char* rest = url + kSchemeLength;
  const char* end = url + length;
  const char* slash = static_cast<const char*>(std::memchr(rest, '/', end - rest));
  if (slash == nullptr) return false;
  const char* colon = static_cast<const char*>(std::memchr(rest, ':', end - rest));
  if (colon != nullptr && colon < slash) {
    serverName.assign(rest, colon);
    // The leading digits with an optional sign, saturated; 0 without digits.
    port = base::ParseDecimal<int32_t>(colon + 1, slash, base::Blanks::kNone, base::Sign::kAllowed,
                                       base::Overflow::kSaturate)
               .value;
  } else {
    serverName.assign(rest, slash);
    port = 80;
  }
  path.assign(slash + 1, end);
  return true;
}

const char* MediaTypeForEnding(const char* ending) {
  if (ending == nullptr) return nullptr;
  const size_t length = std::strlen(ending);
  for (const MediaRow& row : kMediaTypes) {
    const size_t n = std::strlen(row.ending);
    // A prefix test, not equality: "tiff" already matches the "tif" row. An ending passed with its
    // dot matches no row.
    if (length >= n && ACE_OS::strncasecmp(ending, row.ending, n) == 0) return row.type;
  }
  return nullptr;
}

void FormatHex64(uint64_t value, std::string& out) {
  char text[32];
  std::snprintf(text, sizeof text, "%llX", static_cast<unsigned long long>(value));
  CopyFormatted(text, 16, out);
}

void FormatDecimal64(uint64_t value, std::string& out) {
  char text[32];
  std::snprintf(text, sizeof text, "%llu", static_cast<unsigned long long>(value));
  // The largest value, 18446744073709551615, has 20 digits, so nothing is cut.
  CopyFormatted(text, 20, out);
}

bool LookUpHostName(const char* address, std::string& name) {
  if (address == nullptr) return false;
  const ACE_UINT32 ip = ACE_OS::inet_addr(address);
  if (ip == INADDR_NONE) return false;
  sockaddr_in sa{};
  sa.sin_family = AF_INET;
  // inet_addr already yields network byte order, so no htonl here.
  sa.sin_addr.s_addr = ip;
  char host[NI_MAXHOST];
  // NI_NAMEREQD makes an address without a name fail instead of coming back as its own digits. The
  // call blocks until the resolver answers.
  if (::getnameinfo(reinterpret_cast<sockaddr*>(&sa), sizeof sa, host, sizeof host, nullptr, 0,
                    NI_NAMEREQD) != 0) {
    return false;
  }
  name = host;
  return true;
}

}  // namespace tavonet::http
