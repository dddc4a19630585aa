// SPDX-License-Identifier: MIT
// Digest challenge reading, the RFC 7616 3.4 hashes and the Authorization line.
#include "http/digest.h"

#include <cstdio>
#include <string_view>
#include <vector>

#include "http/challenge.h"
#include "http/crypto_library.h"
#include "http/header_fields.h"
#include "http/url.h"

namespace tavonet::http {
namespace {

// Turns a WWW-Authenticate value into the Authorization line that answers it, with a DigestState
// carrying the outcome from one request to the next. ReadChallenge picks a challenge and checks
// its values without touching the state, AdoptChallenge moves the result into the state, and
// BuildAuthorizationLine hashes from the state and advances its nonce count. The state starts with
// the built-in nonce and opaque below, so a line can be built before a challenge has been read. No
// lock is taken here: callers that share a DigestState between threads must serialize their calls.
constexpr const char kDefaultNonce[] = "4a6f2c9e81d3b7a05f1e8c2d9b4a7e6f31";
constexpr const char kDefaultOpaque[] = "9e1f4b7a2c8d5e3f6a0b1c9d8e7f2a4b";
constexpr const char kDefaultQop[] = "auth";
constexpr const char kIntegrityQop[] = "auth-int";

// A value echoed into the next Authorization line must not be able to break out of its quotes
// or the header line.
bool IsSafeValue(const std::string& value) {
  // The limit is inclusive: 256 bytes pass, 257 are refused. An empty value passes, so a caller
  // that needs text has to test for that itself.
  if (value.size() > kMaxChallengeValue) return false;
  // Read as unsigned char so that bytes from 0x80 up compare as 128 to 255. As a signed char they
  // would be negative and fall under the control-byte test, refusing a realm with accented
  // letters.
  for (unsigned char c : value) {
    if (c < 0x20 || c == 0x7F || c == '"' || c == '\\') return false;
  }
  return true;
}

// A name shown to a person: printable ASCII without blanks, quotes or backslashes.
bool IsShowableToken(const std::string& value) {
  if (value.empty() || value.size() > kMaxChallengeValue) return false;
  for (unsigned char c : value) {
    // Stricter than IsSafeValue at both ends: the blank (0x20) and everything from 0x7F up are
    // refused too.
    if (c <= 0x20 || c >= 0x7F || c == '"' || c == '\\') return false;
  }
  return true;
}

// A client nonce from OpenSSL's generator (RFC 7616 3.4: unpredictable to the server), as
// kClientNonceDigits hexadecimal digits; "" when it has no random bytes to give.
std::string NewClientNonce() {
  // Two digits come from each byte, so 32 digits need 16 random bytes; kClientNonceDigits has to
  // stay even.
  unsigned char bytes[kClientNonceDigits / 2];
  // The empty string travels on as the state's cnonce, and BuildAuthorizationLine then refuses to
  // build a line instead of sending a guessable one.
  if (!RandomBytes(bytes, sizeof bytes)) return std::string();
  return LowerHex(bytes, sizeof bytes);
}

// How one challenge of a WWW-Authenticate value stands.
struct Candidate {
  // Borrowed from the list ReadChallenge holds; valid only while that list is neither changed nor
  // destroyed.
  const std::vector<AuthParam>* params = nullptr;
  DigestAlgorithm algorithm;
  bool spoken = false;      // its algorithm is one this client speaks
  bool offersAuth = false;  // its qop list holds "auth"
};

// Judges a challenge without refusing it. When no algorithm is named, or an unknown one,
// c.algorithm keeps its default of plain MD5, so it means something only together with spoken.
Candidate Consider(const std::vector<AuthParam>& params) {
  Candidate c;
  c.params = &params;
  const AuthParam* algorithm = FindParam(params, "algorithm");
  // RFC 7616 3.3: no algorithm means MD5.
  c.spoken = algorithm == nullptr || AlgorithmNamed(algorithm->value, c.algorithm);
  const AuthParam* qop = FindParam(params, "qop");
  c.offersAuth = qop != nullptr && ListHasToken(qop->value, kDefaultQop);
  return c;
}

// Empties out except for the algorithm name, so that a refused challenge leaves no half-read
// values behind. The name is taken out first because the assignment of a fresh DigestChallenge
// would wipe it. Handing why back lets a caller refuse and return in one statement.
ErrorIndex Refuse(DigestChallenge& out, ErrorIndex why) {
  const std::string name = std::move(out.algorithmName);
  out = DigestChallenge{};
  out.algorithmName = name;
  return why;
}

}  // namespace

DigestState::DigestState() { ResetDigestState(*this); }

// Leaves realmUser, realmHost and challengeAlgorithm alone: the constructor finds them empty,
// while a later reset keeps what earlier challenges put there.
void ResetDigestState(DigestState& state) {
  state.nonce = kDefaultNonce;
  state.cnonce = NewClientNonce();
  state.opaque = kDefaultOpaque;
  state.qop = kDefaultQop;
  // BuildAuthorizationLine counts up before it writes, so the next line carries nc=00000001.
  state.nonceCount = 0;
  state.algorithm = DigestAlgorithm{};
  state.userhash = false;
}

ErrorIndex ReadChallenge(const char* text, size_t textLength, DigestChallenge& out) {
  out = DigestChallenge{};
  if (text == nullptr) return ErrorIndex::kNoAuthScheme;
  std::vector<std::vector<AuthParam>> challenges;
  const bool complete = DigestChallenges(std::string_view(text, textLength), challenges);
  // Without a Digest challenge there is no front() to look at below, and algorithmName stays
  // empty.
  if (challenges.empty()) return ErrorIndex::kChallengeRejected;
  // The strongest challenge this client can answer; without one the first says why not.
  Candidate chosen = Consider(challenges.front());
  bool answerable = false;
  for (const std::vector<AuthParam>& params : challenges) {
    const Candidate c = Consider(params);
    // An unanswerable challenge is passed over here, so a strong one with an unknown algorithm or
    // no nonce does not hide a weaker one that can be answered.
    if (!c.spoken || !c.offersAuth || FindParam(params, "nonce") == nullptr) continue;
    // The first answerable challenge replaces the fallback whatever its strength; after that only
    // a strictly stronger one wins. For MD5, SHA-256, SHA-256-sess the strengths are 0, 1, 1: MD5
    // is taken, SHA-256 replaces it, and SHA-256-sess does not, since 1 > 1 is false.
    if (!answerable || HashStrength(c.algorithm.hash) > HashStrength(chosen.algorithm.hash)) {
      chosen = c;
      answerable = true;
    }
  }
  const std::vector<AuthParam>& params = *chosen.params;
  const AuthParam* algorithm = FindParam(params, "algorithm");
  out.algorithmName = algorithm == nullptr ? std::string(AlgorithmName(DigestAlgorithm{}))
                                           : algorithm->value;
  // The name is settled before the first Refuse, which is how a refusal can still report it.
  if (!IsShowableToken(out.algorithmName)) out.algorithmName.clear();
  // An incomplete parse refuses the whole value, even when an answerable challenge was found in
  // it.
  if (!complete) return Refuse(out, ErrorIndex::kChallengeRejected);
  if (!chosen.spoken) return Refuse(out, ErrorIndex::kDigestAlgorithmUnsupported);
  const AuthParam* nonce = FindParam(params, "nonce");
  const AuthParam* qop = FindParam(params, "qop");
  if (nonce == nullptr || qop == nullptr) return Refuse(out, ErrorIndex::kChallengeRejected);
  if (!chosen.offersAuth) {
    // Reached only when no challenge was answerable, so this speaks of the first one: a qop of
    // "auth-int" alone gets the specific error, any other list without "auth" the general one.
    return Refuse(out, ListHasToken(qop->value, kIntegrityQop) ? ErrorIndex::kDigestQopUnsupported
                                                              : ErrorIndex::kChallengeRejected);
  }
  const AuthParam* opaque = FindParam(params, "opaque");
  const AuthParam* realm = FindParam(params, "realm");
  // These values were not looked at during the choice. A bad one refuses the whole read; no weaker
  // challenge is tried in its place.
  if (nonce->value.empty() || !IsSafeValue(nonce->value) ||
      (opaque != nullptr && !IsSafeValue(opaque->value)) ||
      (realm != nullptr && !IsSafeValue(realm->value))) {
    return Refuse(out, ErrorIndex::kChallengeRejected);
  }
  out.nonce = nonce->value;
  out.qop = kDefaultQop;
  // Keeps an opaque sent as "" apart from one not sent: AdoptChallenge copies the first and
  // ignores the second.
  out.hasOpaque = opaque != nullptr;
  if (opaque != nullptr) out.opaque = opaque->value;
  if (realm != nullptr) out.realm = realm->value;
  out.algorithm = chosen.algorithm;
  const AuthParam* userhash = FindParam(params, "userhash");
  out.userhash = userhash != nullptr && SameName(userhash->value, "true");
  return ErrorIndex::kNoFailure;
}

void AdoptChallenge(DigestState& state, const DigestChallenge& challenge, ErrorIndex read,
                    const std::string& serverName) {
  // Without a header value to read there is nothing to adopt, so the whole state,
  // challengeAlgorithm included, stays as it was.
  if (read == ErrorIndex::kNoAuthScheme) return;
  if (read != ErrorIndex::kNoFailure) {
    ResetDigestState(state);
    state.challengeAlgorithm = challenge.algorithmName;
    return;
  }
  // A new nonce starts its own count, with a cnonce of its own.
  if (challenge.nonce != state.nonce) {
    state.cnonce = NewClientNonce();
    state.nonceCount = 0;
  }
  state.nonce = challenge.nonce;
  state.qop = challenge.qop;
  state.algorithm = challenge.algorithm;
  state.userhash = challenge.userhash;
  state.challengeAlgorithm = challenge.algorithmName;
  if (challenge.hasOpaque) state.opaque = challenge.opaque;
  if (!challenge.realm.empty()) {
    // The last "@" splits: "a@b@host" gives user "a@b" and host "host". An empty half, as in
    // "name@", is replaced by its default when the line is built.
    const size_t at = challenge.realm.rfind('@');
    if (at == std::string::npos) {
      state.realmUser = kDefaultRealmUser;
      state.realmHost = serverName;
    } else {
      state.realmUser = challenge.realm.substr(0, at);
      state.realmHost = challenge.realm.substr(at + 1);
    }
  }
}

ErrorIndex ParseChallenge(DigestState& state, const char* text, size_t textLength,
                          const std::string& serverName) {
  DigestChallenge challenge;
  const ErrorIndex result = ReadChallenge(text, textLength, challenge);
  AdoptChallenge(state, challenge, result, serverName);
  return result;
}

bool DigestHA1(const char* user, const char* password, const char* realmUser,
               const char* realmHost, std::string& out, DigestHash hash) {
  if (user == nullptr || password == nullptr || realmUser == nullptr || realmHost == nullptr) {
    return false;
  }
  std::string text = user;
  text += ':';
  text += realmUser;
  text += '@';
  text += realmHost;
  text += ':';
  text += password;
  out = DigestHex(hash, text);
  // DigestHex reports failure as an empty string; out is then empty too.
  return !out.empty();
}

bool DigestHA2(int32_t method, const char* uri, std::string& out, DigestHash hash) {
  const char* name = HttpMethodName(method);
  if (name == nullptr || uri == nullptr) return false;
  std::string text = name;
  text += ':';
  // An empty uri also gets the slash, since its first character is the terminator.
  // BuildAuthorizationLine applies the same rule to the uri it writes; the two must agree, or the
  // server hashes another text than the client did.
  if (uri[0] != '/') text += '/';
  text += uri;
  out = DigestHex(hash, text);
  return !out.empty();
}

// middle is already joined by the caller as nonce:nc:cnonce:qop, so the hashed text has six fields
// when ha1 and ha2 are counted.
bool DigestResponse(const char* ha1, const char* middle, const char* ha2, std::string& out,
                    DigestHash hash) {
  if (ha1 == nullptr || middle == nullptr || ha2 == nullptr) return false;
  std::string text = ha1;
  text += ':';
  text += middle;
  text += ':';
  text += ha2;
  out = DigestHex(hash, text);
  return !out.empty();
}

bool BuildAuthorizationLine(DigestState& state, const std::string& user,
                            const std::string& password, const std::string& serverName,
                            int32_t method, const char* target, std::string& line) {
  // Counted before any check, so a call that returns false has used up a number as well.
  ++state.nonceCount;
  char nc[16];
  std::snprintf(nc, sizeof nc, "%08X", static_cast<unsigned>(state.nonceCount));
  const DigestHash hash = state.algorithm.hash;
  // One branch makes a temporary, so the result is a temporary string whose life the reference
  // extends to the end of the function.
  const std::string& realmUser = state.realmUser.empty() ? std::string(kDefaultRealmUser)
                                                         : state.realmUser;
  const std::string& realmHost = state.realmHost.empty() ? serverName : state.realmHost;
  std::string ha1, ha2, response;
  // DigestHA2 refuses a null target, which is what allows target[0] to be read further down.
  if (!DigestHA1(user.c_str(), password.c_str(), realmUser.c_str(), realmHost.c_str(), ha1,
                 hash) ||
      !DigestHA2(method, target, ha2, hash) || state.nonce.empty() || state.cnonce.empty() ||
      state.qop.empty() || !IsSafeValue(user)) {
    return false;
  }
  // RFC 7616 3.4.2: a "-sess" HA1 covers the nonce and the cnonce too.
  if (state.algorithm.session) {
    // Has to happen before DigestResponse, which takes ha1 as it then stands. The inner HA1 goes
    // in as hexadecimal text, not as raw bytes.
    ha1 = DigestHex(hash, ha1 + ":" + state.nonce + ":" + state.cnonce);
    if (ha1.empty()) return false;
  }
  // Uses the same nc text that is written on the line; the server rebuilds this string from the
  // fields it receives.
  const std::string middle = state.nonce + ":" + nc + ":" + state.cnonce + ":" + state.qop;
  if (!DigestResponse(ha1.c_str(), middle.c_str(), ha2.c_str(), response, hash)) return false;
  // RFC 7616 3.4.4: the user name hashed with the realm, instead of the name itself.
  std::string username = user;
  if (state.userhash) {
    username = DigestHex(hash, user + ":" + realmUser + "@" + realmHost);
    if (username.empty()) return false;
  }
  // The line is first touched here, after the last step that can fail.
  line = "Authorization: Digest username=\"";
  line += username;
  line += "\",realm=\"";
  line += kDefaultRealmUser;
  line += '@';
  line += serverName;
  line += "\",nonce=\"";
  line += state.nonce;
  line += "\",uri=\"";
  if (target[0] != '/') line += '/';
  line += target;
  line += "\",qop=\"";
  line += state.qop;
  line += "\",nc=";
  line += nc;
  line += ",cnonce=\"";
  line += state.cnonce;
  line += "\",response=\"";
  line += response;
  line += "\", opaque=\"";
  line += state.opaque;
  line += '"';
  // MD5 is what a server assumes without the parameter (RFC 7616 3.4): the line stays as
  // servers of that algorithm have always read it.
  if (state.algorithm != DigestAlgorithm{}) {
    line += ",algorithm=";
    line += AlgorithmName(state.algorithm);
  }
  if (state.userhash) line += ",userhash=true";
  line += "\r\n";
  return true;
}

}  // namespace tavonet::http
