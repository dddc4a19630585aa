// SPDX-License-Identifier: MIT
// Verification of HTTP Digest authorisation (RFC 2617, qop "auth") on the server side, and the
// store of nonces the simulator handed out in its challenges.
#ifndef TAVONET_SIM_DIGEST_VERIFIER_H
#define TAVONET_SIM_DIGEST_VERIFIER_H

#include <chrono>
#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>

#include "request_parser.h"

namespace tavonet::sim {

// Splits an Authorization value "Digest k=v, k="v", ..." into lower-case names and unquoted
// values (RFC 2617 3.2.2, RFC 9110 11.2). False for another scheme, a malformed list or a
// parameter given twice; `reason` says why.
bool ParseDigestAuthorization(std::string_view value, std::map<std::string, std::string>& params,
                              std::string& reason);

// Nonces issued in 401 challenges, each with its opaque text and the highest nc seen. Bounded:
// the oldest are forgotten beyond kMaxNonces, and each expires after kNonceLifetime.
class NonceStore {
 public:
  static constexpr std::size_t kMaxNonces = 1024;
  static constexpr std::chrono::minutes kNonceLifetime{10};

  struct Challenge {
    std::string nonce;
    std::string opaque;
  };
  // A fresh random nonce and opaque text, remembered for later checks.
  Challenge Issue();
  // True when nonce was issued here, has not expired, carries this opaque text and nc is above
  // every nc accepted before for it (a replayed request fails); then remembers nc.
  bool Accept(const std::string& nonce, const std::string& opaque, std::uint64_t nc);

 private:
  struct Entry {
    std::string opaque;
    std::uint64_t lastNc = 0;
    std::chrono::steady_clock::time_point issued;
  };
  std::mutex lock_;
  std::map<std::string, Entry> entries_;
  std::deque<std::string> order_;
};

// The outcome of checking one request's Authorization field.
struct DigestCheck {
  bool ok = false;
  std::string user;    // the username parameter, when one was given
  std::string reason;  // why it failed; never holds a password or hash
};

// Checks the request's Digest authorisation for the realm the server expects, in `algorithm`
// (RFC 7616 3.4: "" or "MD5" for MD5, which the answer may leave unnamed; any other must be named
// by the answer's algorithm parameter; "-sess" forms hash the nonce and cnonce into HA1).
// `passwordOf` returns the user's password or nothing for an unknown user. With `strictNonces`
// the nonce must be one that store issued (see NonceStore::Accept); without it any nonce is
// taken.
DigestCheck VerifyDigest(const Request& request, std::string_view expectedRealm,
                         const std::function<std::optional<std::string>(const std::string&)>& passwordOf,
                         NonceStore* strictNonces, std::string_view algorithm = "");

}  // namespace tavonet::sim

#endif  // TAVONET_SIM_DIGEST_VERIFIER_H
