// SPDX-License-Identifier: MIT
// The token rule of the status page, the sign-in code and the session cookie.
#include "statuspage/access_guard.h"

#include <arpa/inet.h>
#include <openssl/crypto.h>
#include <openssl/rand.h>
#include <openssl/sha.h>

#include <strings.h>
#include <sys/stat.h>

#include <cstring>
#include <fstream>

namespace tavonet::statuspage {
namespace {

// Decides whether a status request may be answered, by bearer token or session cookie. The token
// constructor draws a session secret and a sign-in code; Redeem spends the code, and
// SetCookieValue then hands out the secret that Allows looks for in later requests. Only code_
// changes after construction, so mutex_ guards it alone.
constexpr size_t kMinimumTokenLength = 16;

std::string RandomHex(size_t bytes) {
  unsigned char raw[64];
  // More than 64 bytes or a failed generator gives "", which Allows and Redeem both treat as no
  // secret to match.
  if (bytes > sizeof raw || RAND_bytes(raw, static_cast<int>(bytes)) != 1) return "";
  static const char digits[] = "0123456789abcdef";
  std::string text;
  for (size_t i = 0; i < bytes; ++i) {
    text += digits[raw[i] >> 4];
    text += digits[raw[i] & 15];
  }
  return text;
}

std::string Trim(const std::string& text) {
  const auto first = text.find_first_not_of(" \t\r\n");
  if (first == std::string::npos) return "";
  const auto last = text.find_last_not_of(" \t\r\n");
  return text.substr(first, last - first + 1);
}

// The value of the cookie called name in a Cookie header, or "" (RFC 6265 5.4 pairs).
std::string CookieValue(const char* header, const char* name) {
  if (header == nullptr) return "";
  const std::string text(header);
  size_t start = 0;
  while (start <= text.size()) {
    size_t end = text.find(';', start);
    if (end == std::string::npos) end = text.size();
    const std::string pair = Trim(text.substr(start, end - start));
    const auto equals = pair.find('=');
    if (equals != std::string::npos && pair.compare(0, equals, name) == 0 &&
        equals == std::strlen(name))
      return pair.substr(equals + 1);
    // After the last pair end is text.size(), so start passes it and the loop stops.
    start = end + 1;
  }
  return "";
}

}  // namespace

bool ConstantTimeEquals(const std::string& a, const std::string& b) {
  // Both sides hashed to one length, so neither the length nor the first difference shows.
  unsigned char da[SHA256_DIGEST_LENGTH];
  // SHA-256 makes both digests 32 bytes, so CRYPTO_memcmp always compares the same amount.
  unsigned char db[SHA256_DIGEST_LENGTH];
  SHA256(reinterpret_cast<const unsigned char*>(a.data()), a.size(), da);
  SHA256(reinterpret_cast<const unsigned char*>(b.data()), b.size(), db);
  return CRYPTO_memcmp(da, db, sizeof da) == 0;
}

AccessGuard::AccessGuard(std::string token)
    : token_(std::move(token)), session_(RandomHex(32)), code_(RandomHex(16)) {}

bool AccessGuard::Allows(const char* authorization, const char* cookie) const {
  if (token_.empty()) return true;
  bool allowed = false;
  if (authorization != nullptr) {
    const std::string value = Trim(authorization);
    // RFC 6750 2.1: the scheme is case-insensitive.
    if (value.size() > 7 && strncasecmp(value.c_str(), "Bearer ", 7) == 0)
      allowed |= ConstantTimeEquals(Trim(value.substr(7)), token_);
  }
  const std::string session = CookieValue(cookie, kSessionCookieName);
  // An empty session_ means no secret was made, so no cookie may match it.
  if (!session.empty() && !session_.empty()) allowed |= ConstantTimeEquals(session, session_);
  return allowed;
}

std::string AccessGuard::OneTimeCode() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return code_;
}

bool AccessGuard::Redeem(const std::string& code) {
  // One lock covers the comparison and the clearing, so two simultaneous requests cannot both
  // spend the code.
  std::lock_guard<std::mutex> lock(mutex_);
  // A spent code is "", which an empty submitted code would otherwise equal. A wrong guess leaves
  // the code usable.
  if (code_.empty() || !ConstantTimeEquals(code, code_)) return false;
  code_.clear();
  return true;
}

std::string AccessGuard::SetCookieValue() const {
  return std::string(kSessionCookieName) + "=" + session_ + "; Path=/; HttpOnly; SameSite=Strict";
}

bool HostIsLocal(const char* host) {
  if (host == nullptr || *host == '\0') return false;
  std::string name(host);
  // A bracketed IPv6 literal has colons of its own, so it is taken out before the port is cut at
  // the first colon: "[::1]:8080" gives "::1".
  if (name.front() == '[') {
    const auto close = name.find(']');
    if (close == std::string::npos) return false;
    name = name.substr(1, close - 1);
    in6_addr v6{};
    return inet_pton(AF_INET6, name.c_str(), &v6) == 1 && IN6_IS_ADDR_LOOPBACK(&v6);
  }
  if (const auto colon = name.find(':'); colon != std::string::npos) name.resize(colon);
  if (strcasecmp(name.c_str(), "localhost") == 0) return true;
  in_addr v4{};
  return inet_pton(AF_INET, name.c_str(), &v4) == 1 && (ntohl(v4.s_addr) >> 24) == 127;
}

std::string ReadTokenFile(const std::string& path, std::string* token) {
  struct stat st {};
  // Opening a directory as a stream can succeed on Linux and fail only on reading, which would be
  // reported as an empty file.
  if (::stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode))
    return "the token file " + path + " is a directory, not a file";
  std::ifstream file(path);
  if (!file) return "cannot read the token file " + path;
  std::string line;
  std::getline(file, line);
  line = Trim(line);
  if (line.empty()) return "the token file " + path + " is empty";
  if (line.size() < kMinimumTokenLength)
    return "the token in " + path + " is shorter than 16 characters";
  *token = line;
  return "";
}

}  // namespace tavonet::statuspage
