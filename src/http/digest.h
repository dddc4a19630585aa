// HTTP Digest authentication (RFC 2617, qop "auth", MD5): the state a connection keeps, the
// server challenge parser, HA1/HA2/response and the Authorization line of a PUT.
#ifndef TAVONET_HTTP_DIGEST_H
#define TAVONET_HTTP_DIGEST_H

#include <cstddef>
#include <cstdint>
#include <string>

#include "http/error_codes.h"

namespace tavonet::http {

// Realm user used when a challenge realm has no "@" and in the realm written on the line.
constexpr const char kDefaultRealmUser[] = "TavoNETUser";
// Longest challenge value accepted; longer ones are refused like a missing nonce.
constexpr size_t kMaxChallengeValue = 256;

// Digest state of one connection; starts at the defaults (ResetDigestState).
struct DigestState {
  std::string nonce;
  uint32_t nonceCount = 0;
  std::string cnonce;
  std::string qop;
  std::string opaque;
  std::string realmUser;  // realm before its last "@"; empty until a challenge is read
  std::string realmHost;  // realm after its last "@"

  DigestState();
};

// nonce, cnonce, opaque back to the fixed defaults, qop "auth", nonce count 0; realm halves kept.
void ResetDigestState(DigestState& state);

// Reads a WWW-Authenticate value into state: the parameters of its Digest challenge, by name
// (DigestChallengeParams), wherever the challenge stands among others. text may be null
// (kNoAuthScheme). A challenge without nonce or qop, with a cut "nc=" part, with an unclosed
// quote, or with a value holding control bytes, '"', '\\' or longer than kMaxChallengeValue
// resets the state and gives kChallengeRejected. A qop list that offers "auth" gives "auth".
// cnonce, opaque, nc and the realm replace the state's only when present; a realm without "@"
// takes kDefaultRealmUser and serverName. kNoFailure on success.
ErrorIndex ParseChallenge(DigestState& state, const char* text, size_t textLength,
                          const std::string& serverName);

// MD5Hex of user ":" realmUser "@" realmHost ":" password; false when an input is null.
bool DigestHA1(const char* user, const char* password, const char* realmUser,
               const char* realmHost, std::string& out);
// MD5Hex of the method name ":" uri (a "/" put in front when missing); false for an unnamed
// method or a null uri.
bool DigestHA2(int32_t method, const char* uri, std::string& out);
// MD5Hex of ha1 ":" middle ":" ha2; false when an input is null.
bool DigestResponse(const char* ha1, const char* middle, const char* ha2, std::string& out);

// Builds the "Authorization: Digest ..." line (ended by CRLF) for one request and counts the
// nonce up. False (line unspecified) when HA1/HA2 cannot be computed or nonce, cnonce or qop is
// empty: the request must then not be sent.
bool BuildAuthorizationLine(DigestState& state, const std::string& user,
                            const std::string& password, const std::string& serverName,
                            int32_t method, const char* target, std::string& line);

}  // namespace tavonet::http

#endif  // TAVONET_HTTP_DIGEST_H
