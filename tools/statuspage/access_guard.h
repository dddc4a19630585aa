// SPDX-License-Identifier: MIT
// Who may read the status page. Without a token (a loopback address) anyone who reaches the
// address may, as long as the request names the host by a loopback IP or "localhost" (a page
// elsewhere cannot read it through a name of its own, DNS rebinding). With a token every request
// carries it: "Authorization: Bearer TOKEN" (scrapers, scripts) or the session cookie that the
// one-time sign-in link sets (browsers). Secrets are compared in constant time.
#ifndef TAVONET_TOOLS_STATUSPAGE_ACCESS_GUARD_H
#define TAVONET_TOOLS_STATUSPAGE_ACCESS_GUARD_H

#include <mutex>
#include <string>

namespace tavonet::statuspage {

// The cookie the sign-in link sets.
inline constexpr char kSessionCookieName[] = "tavonet_status";

class AccessGuard {
 public:
  // No token: requests are allowed by HostIsLocal alone.
  AccessGuard() = default;
  // token: at least 16 characters (ReadTokenFile checks). Makes a random session secret and a
  // random one-time sign-in code.
  explicit AccessGuard(std::string token);

  bool RequiresToken() const { return !token_.empty(); }
  // Whether a request with these header values (null when absent) may be answered.
  bool Allows(const char* authorization, const char* cookie) const;
  // The one-time code of the sign-in link ("" without a token).
  std::string OneTimeCode() const;
  // true, once, for the right code: the code is spent and the caller sets SetCookieValue().
  bool Redeem(const std::string& code);
  // The Set-Cookie header's value that carries the session secret.
  std::string SetCookieValue() const;

 private:
  std::string token_;
  std::string session_;
  mutable std::mutex mutex_;
  std::string code_;  // "" once redeemed
};

// Whether a Host header names this machine by a loopback IP literal or "localhost", with or
// without a port. Null or empty: false.
bool HostIsLocal(const char* host);

// Reads the token from path into *token: the file's first line, surrounding blanks removed.
// Returns "" on success, else one line saying why not (a directory, unreadable, empty, shorter
// than 16).
std::string ReadTokenFile(const std::string& path, std::string* token);

// a == b, in time that does not depend on where they differ.
bool ConstantTimeEquals(const std::string& a, const std::string& b);

}  // namespace tavonet::statuspage

#endif  // TAVONET_TOOLS_STATUSPAGE_ACCESS_GUARD_H
