// SPDX-License-Identifier: MIT
// DigestChallengeParams: the parameters of the Digest challenge in a WWW-Authenticate value, read
// by name (RFC 7235 2.1 and 4.1), so that a value may hold several challenges, parameters may
// stand in any order, and a quoted value may hold any text without being taken for a parameter.
#ifndef TAVONET_HTTP_CHALLENGE_H
#define TAVONET_HTTP_CHALLENGE_H

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

namespace tavonet::http {

// One auth-param: name "=" (token / quoted-string).
struct AuthParam {
  std::string name;   // as sent
  std::string value;  // a quoted value without its quotes; no escapes are undone
  size_t at = 0;      // where the name starts in the challenge text
};

// The parameters of every Digest challenge in text, each challenge's in their order: those
// after the scheme "Digest" (any letter case) up to the next scheme, and those before the first
// scheme (a value that names no scheme is read as Digest). Another scheme's parameters are
// skipped; a Digest challenge without parameters is left out. False when a quoted value is not
// closed or a parameter has no name; challenges then holds what came before.
bool DigestChallenges(std::string_view text, std::vector<std::vector<AuthParam>>& challenges);

// The first parameter called name (any letter case), or null.
const AuthParam* FindParam(const std::vector<AuthParam>& params, std::string_view name);

}  // namespace tavonet::http

#endif  // TAVONET_HTTP_CHALLENGE_H
