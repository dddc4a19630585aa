// Digest challenge parsing, the RFC 2617 3.2.2 hashes and the Authorization line.
#include "http/digest.h"

#include <cstdio>
#include <string_view>
#include <vector>

#include "base/decimal.h"
#include "http/challenge.h"
#include "http/header_fields.h"
#include "http/md5.h"
#include "http/url.h"

namespace tavonet::http {
namespace {

constexpr const char kDefaultNonce[] = "4a6f2c9e81d3b7a05f1e8c2d9b4a7e6f31";
constexpr const char kDefaultCnonce[] = "0c7d2e91";
constexpr const char kDefaultOpaque[] = "9e1f4b7a2c8d5e3f6a0b1c9d8e7f2a4b";
constexpr const char kDefaultQop[] = "auth";

// A value echoed into the next Authorization line must not be able to break out of its quotes
// or the header line.
bool IsSafeValue(const std::string& value) {
  if (value.size() > kMaxChallengeValue) return false;
  for (unsigned char c : value) {
    if (c < 0x20 || c == 0x7F || c == '"' || c == '\\') return false;
  }
  return true;
}

// The qop the client answers with (RFC 2617 3.2.1: one of the offered options): "auth" when the
// challenge offers it among others, else the offer as it stands.
std::string ChooseQop(const std::string& offered) {
  return ListHasToken(offered, kDefaultQop) ? std::string(kDefaultQop) : offered;
}

ErrorIndex Reject(DigestState& state) {
  ResetDigestState(state);
  return ErrorIndex::kChallengeRejected;
}

}  // namespace

DigestState::DigestState() { ResetDigestState(*this); }

void ResetDigestState(DigestState& state) {
  state.nonce = kDefaultNonce;
  state.cnonce = kDefaultCnonce;
  state.opaque = kDefaultOpaque;
  state.qop = kDefaultQop;
  state.nonceCount = 0;
}

ErrorIndex ParseChallenge(DigestState& state, const char* text, size_t textLength,
                          const std::string& serverName) {
  if (text == nullptr) return ErrorIndex::kNoAuthScheme;
  std::vector<AuthParam> params;
  if (!DigestChallengeParams(std::string_view(text, textLength), params)) return Reject(state);
  const AuthParam* nonce = FindParam(params, "nonce");
  const AuthParam* qop = FindParam(params, "qop");
  if (nonce == nullptr || qop == nullptr) return Reject(state);
  const AuthParam* cnonce = FindParam(params, "cnonce");
  const AuthParam* opaque = FindParam(params, "opaque");
  const AuthParam* realm = FindParam(params, "realm");
  uint32_t nonceCount = state.nonceCount;
  if (const AuthParam* nc = FindParam(params, "nc")) {
    // An "nc=" part needs its eight digits and a separator after it; a shorter one was cut off.
    if (textLength - nc->at <= 12) return Reject(state);
    // The leading digits alone, saturated; 0 without digits.
    const std::string& digits = nc->value;
    nonceCount = base::ParseDecimal<uint32_t>(digits.data(), digits.data() + digits.size(),
                                              base::Blanks::kNone, base::Sign::kNone,
                                              base::Overflow::kSaturate)
                     .value;
  }
  const std::string chosenQop = ChooseQop(qop->value);
  if (nonce->value.empty() || chosenQop.empty() || !IsSafeValue(nonce->value) ||
      !IsSafeValue(chosenQop) || (cnonce != nullptr && !IsSafeValue(cnonce->value)) ||
      (opaque != nullptr && !IsSafeValue(opaque->value)) ||
      (realm != nullptr && !IsSafeValue(realm->value))) {
    return Reject(state);
  }
  state.nonce = nonce->value;
  state.qop = chosenQop;
  if (cnonce != nullptr) state.cnonce = cnonce->value;
  if (opaque != nullptr) state.opaque = opaque->value;
  state.nonceCount = nonceCount;
  if (realm != nullptr && !realm->value.empty()) {
    const size_t at = realm->value.rfind('@');
    if (at == std::string::npos) {
      state.realmUser = kDefaultRealmUser;
      state.realmHost = serverName;
    } else {
      state.realmUser = realm->value.substr(0, at);
      state.realmHost = realm->value.substr(at + 1);
    }
  }
  return ErrorIndex::kNoFailure;
}

bool DigestHA1(const char* user, const char* password, const char* realmUser,
               const char* realmHost, std::string& out) {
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
  out = MD5Hex(text.data(), text.size());
  return true;
}

bool DigestHA2(int32_t method, const char* uri, std::string& out) {
  const char* name = HttpMethodName(method);
  if (name == nullptr || uri == nullptr) return false;
  std::string text = name;
  text += ':';
  if (uri[0] != '/') text += '/';
  text += uri;
  out = MD5Hex(text.data(), text.size());
  return true;
}

bool DigestResponse(const char* ha1, const char* middle, const char* ha2, std::string& out) {
  if (ha1 == nullptr || middle == nullptr || ha2 == nullptr) return false;
  std::string text = ha1;
  text += ':';
  text += middle;
  text += ':';
  text += ha2;
  out = MD5Hex(text.data(), text.size());
  return true;
}

bool BuildAuthorizationLine(DigestState& state, const std::string& user,
                            const std::string& password, const std::string& serverName,
                            int32_t method, const char* target, std::string& line) {
  ++state.nonceCount;
  char nc[16];
  std::snprintf(nc, sizeof nc, "%08X", static_cast<unsigned>(state.nonceCount));
  const std::string& realmUser = state.realmUser.empty() ? std::string(kDefaultRealmUser)
                                                         : state.realmUser;
  const std::string& realmHost = state.realmHost.empty() ? serverName : state.realmHost;
  std::string ha1, ha2, response;
  if (!DigestHA1(user.c_str(), password.c_str(), realmUser.c_str(), realmHost.c_str(), ha1) ||
      !DigestHA2(method, target, ha2) || state.nonce.empty() || state.cnonce.empty() ||
      state.qop.empty() || !IsSafeValue(user)) {
    return false;
  }
  const std::string middle = state.nonce + ":" + nc + ":" + state.cnonce + ":" + state.qop;
  if (!DigestResponse(ha1.c_str(), middle.c_str(), ha2.c_str(), response)) return false;
  line = "Authorization: Digest username=\"";
  line += user;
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
  line += "\"\r\n";
  return true;
}

}  // namespace tavonet::http
