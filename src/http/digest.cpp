// Digest challenge parsing, the RFC 2617 3.2.2 hashes and the Authorization line.
#include "http/digest.h"

#include <cstdio>
#include <cstring>
#include <string_view>

#include "base/decimal.h"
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

bool ExtractQuotedValue(const char* text, size_t textLength, const char* key, std::string& out) {
  if (text == nullptr || key == nullptr) return false;
  const std::string_view all(text, textLength);
  const size_t keyLength = std::strlen(key);
  const size_t at = all.find(std::string_view(key, keyLength));
  if (at == std::string_view::npos) return false;
  if (textLength - at <= keyLength) return false;
  const size_t valueStart = at + keyLength;
  const size_t quote = all.find('"', valueStart);
  if (quote == std::string_view::npos) return false;
  out.assign(text + valueStart, quote - valueStart);
  return true;
}

ErrorIndex ParseChallenge(DigestState& state, const char* text, size_t textLength,
                          const std::string& serverName) {
  if (text == nullptr) return ErrorIndex::kNoAuthScheme;
  const std::string_view all(text, textLength);
  // The separator in front keeps "cnonce=" from being taken for the nonce.
  const char* nonceKey = all.find(",nonce=\"") != std::string_view::npos ? ",nonce=\"" : " nonce=\"";
  std::string nonce, qop;
  if (!ExtractQuotedValue(text, textLength, nonceKey, nonce) ||
      !ExtractQuotedValue(text, textLength, "qop=\"", qop)) {
    return Reject(state);
  }
  std::string cnonce = state.cnonce, opaque = state.opaque;
  ExtractQuotedValue(text, textLength, "cnonce=\"", cnonce);
  ExtractQuotedValue(text, textLength, "opaque=\"", opaque);
  uint32_t nonceCount = state.nonceCount;
  const size_t nc = all.find("nc=");
  if (nc != std::string_view::npos) {
    if (textLength - nc <= 12) return Reject(state);
    // The leading digits alone, saturated; 0 without digits.
    nonceCount = base::ParseDecimal<uint32_t>(text + nc + 3, text + textLength, base::Blanks::kNone,
                                              base::Sign::kNone, base::Overflow::kSaturate)
                     .value;
  }
  std::string realm;
  ExtractQuotedValue(text, textLength, "Digest realm=\"", realm);
  if (nonce.empty() || qop.empty() || !IsSafeValue(nonce) || !IsSafeValue(qop) ||
      !IsSafeValue(cnonce) || !IsSafeValue(opaque) || !IsSafeValue(realm)) {
    return Reject(state);
  }
  state.nonce = nonce;
  state.qop = qop;
  state.cnonce = cnonce;
  state.opaque = opaque;
  state.nonceCount = nonceCount;
  if (!realm.empty()) {
    const size_t at = realm.rfind('@');
    if (at == std::string::npos) {
      state.realmUser = kDefaultRealmUser;
      state.realmHost = serverName;
    } else {
      state.realmUser = realm.substr(0, at);
      state.realmHost = realm.substr(at + 1);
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
