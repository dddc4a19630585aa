// SPDX-License-Identifier: MIT
// HTTP Digest authentication (RFC 7616, qop "auth"; MD5, SHA-256 and SHA-512-256, each also as
// "-sess"; userhash): the state a connection keeps, the server challenge reader, HA1/HA2/response
// and the Authorization line of a PUT.
#ifndef TAVONET_HTTP_DIGEST_H
#define TAVONET_HTTP_DIGEST_H

#include <cstddef>
#include <cstdint>
#include <string>

#include "http/digest_algorithm.h"
#include "http/error_codes.h"

namespace tavonet::http {

// Realm user used when a challenge realm has no "@" and in the realm written on the line.
constexpr const char kDefaultRealmUser[] = "TavoNETUser";
// Longest challenge value accepted; longer ones are refused like a missing nonce.
constexpr size_t kMaxChallengeValue = 256;
// Hexadecimal digits of a client nonce.
constexpr size_t kClientNonceDigits = 32;

// Digest state of one connection; starts at the defaults (ResetDigestState).
struct DigestState {
  std::string nonce;
  uint32_t nonceCount = 0;  // requests answered with this nonce so far
  std::string cnonce;       // random, drawn anew for each nonce; "" when no random bytes came
  std::string qop;
  std::string opaque;
  std::string realmUser;  // realm before its last "@"; empty until a challenge is read
  std::string realmHost;  // realm after its last "@"
  DigestAlgorithm algorithm;  // of the challenge answered; MD5 by default
  bool userhash = false;      // the challenge asked for the user name hashed (RFC 7616 3.4.4)
  // The algorithm the last challenge read into this state named, as it named it ("MD5" when it
  // named none; "" before any, or unless it is printable ASCII without blanks, quotes or
  // backslashes, at most kMaxChallengeValue bytes). Kept
  // when a challenge is refused, so that a refusal can say which algorithm it was.
  std::string challengeAlgorithm;

  DigestState();
};

// The built-in nonce and opaque, qop "auth", MD5, a fresh random cnonce, nonce count 0; realm
// halves and challengeAlgorithm kept.
void ResetDigestState(DigestState& state);

// What one WWW-Authenticate value asks for: the Digest challenge this client answers.
struct DigestChallenge {
  std::string nonce;
  std::string qop;  // the one chosen: "auth"
  std::string opaque;
  bool hasOpaque = false;
  std::string realm;  // "" when the challenge named none
  DigestAlgorithm algorithm;
  bool userhash = false;
  std::string algorithmName;  // as named, "MD5" when absent; "" when not showable
};

// Reads a WWW-Authenticate value (text may be null: kNoAuthScheme). Of several Digest
// challenges the one answered is the strongest whose algorithm this client speaks and that
// offers qop "auth" (SHA-512-256 over SHA-256 over MD5, "-sess" or not; the first of equals).
// When none can be answered: kDigestAlgorithmUnsupported when the first names an algorithm
// this client does not speak, kDigestQopUnsupported when it offers only "auth-int". A challenge
// without nonce or qop, with an unclosed quote, or with a value holding control bytes, '"', '\\'
// or longer than kMaxChallengeValue gives kChallengeRejected. A cnonce or nc a challenge holds
// is not read: those are the client's. out receives what was read (algorithmName also on a
// failure, when it could be read). kNoFailure when the challenge can be answered.
ErrorIndex ReadChallenge(const char* text, size_t textLength, DigestChallenge& out);

// Makes a read challenge the state's: read is ReadChallenge's result. A failure resets the state
// (ResetDigestState). Success takes nonce, qop, algorithm and userhash, the opaque and realm
// only when present (a realm without "@" takes kDefaultRealmUser and serverName); a nonce other
// than the state's draws a new cnonce and restarts the nonce count. Either way
// challengeAlgorithm becomes the challenge's algorithmName.
void AdoptChallenge(DigestState& state, const DigestChallenge& challenge, ErrorIndex read,
                    const std::string& serverName);

// ReadChallenge, then AdoptChallenge; returns ReadChallenge's result.
ErrorIndex ParseChallenge(DigestState& state, const char* text, size_t textLength,
                          const std::string& serverName);

// hash of user ":" realmUser "@" realmHost ":" password; false when an input is null.
bool DigestHA1(const char* user, const char* password, const char* realmUser,
               const char* realmHost, std::string& out, DigestHash hash = DigestHash::kMd5);
// hash of the method name ":" uri (a "/" put in front when missing); false for an unnamed
// method or a null uri.
bool DigestHA2(int32_t method, const char* uri, std::string& out,
               DigestHash hash = DigestHash::kMd5);
// hash of ha1 ":" middle ":" ha2; false when an input is null.
bool DigestResponse(const char* ha1, const char* middle, const char* ha2, std::string& out,
                    DigestHash hash = DigestHash::kMd5);

// Builds the "Authorization: Digest ..." line (ended by CRLF) for one request in the state's
// algorithm and counts the nonce up. The realm written is kDefaultRealmUser "@" serverName;
// "algorithm" is written for every algorithm but MD5, "userhash=true" when the user name is
// hashed. False (line unspecified) when a hash cannot be computed, nonce, cnonce or qop is
// empty, or the user name cannot be quoted: the request must then not be sent.
bool BuildAuthorizationLine(DigestState& state, const std::string& user,
                            const std::string& password, const std::string& serverName,
                            int32_t method, const char* target, std::string& line);

}  // namespace tavonet::http

#endif  // TAVONET_HTTP_DIGEST_H
