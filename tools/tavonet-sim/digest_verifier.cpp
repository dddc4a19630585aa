// SPDX-License-Identifier: MIT
// Server-side Digest verification with OpenSSL's MD5, and the nonce store.
#include "digest_verifier.h"

#include <cctype>

#include "crypto.h"

namespace tavonet::sim {
namespace {

// Checks a request's Digest answer by computing the expected hash chain from the stored password
// and comparing the results. VerifyDigest has ParseDigestAuthorization split the Authorization
// field, tests the parameters one by one and stops at the first failure with a reason. NonceStore
// ties a challenge to the later answer: Issue records a nonce, Accept looks it up and raises its
// count. One mutex guards the store's map and queue, which must change together.
bool IsTokenByte(unsigned char c) {
  return std::isalnum(c) || std::string_view("!#$%&'*+-.^_`|~").find(static_cast<char>(c)) !=
                                std::string_view::npos;
}

void SkipBlanks(std::string_view text, std::size_t& pos) {
  while (pos < text.size() && (text[pos] == ' ' || text[pos] == '\t')) ++pos;
}

// Lets "/jobs" and "jobs" compare equal. Only one leading slash goes, so "//jobs" still differs
// from "jobs".
std::string StripSlash(std::string_view text) {
  if (!text.empty() && text.front() == '/') text.remove_prefix(1);
  return std::string(text);
}

}  // namespace

bool ParseDigestAuthorization(std::string_view value, std::map<std::string, std::string>& params,
                              std::string& reason) {
  params.clear();
  std::size_t pos = 0;
  std::size_t schemeEnd = value.find(' ');
  std::string scheme(value.substr(0, schemeEnd));
  for (char& c : scheme) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  // Without a blank, find returns npos and substr takes the whole value, so a bare "Digest"
  // matches the scheme name and is refused only by the second test.
  if (scheme != "digest" || schemeEnd == std::string_view::npos) {
    reason = "not a Digest authorisation";
    return false;
  }
  pos = schemeEnd;
  // Each round reads one name=value pair. A comma promises another pair, so "qop=auth," fails in
  // the next round for want of a name.
  while (true) {
    SkipBlanks(value, pos);
    std::size_t nameStart = pos;
    while (pos < value.size() && IsTokenByte(static_cast<unsigned char>(value[pos]))) ++pos;
    if (pos == nameStart) {
      reason = "Digest parameter without a name";
      return false;
    }
    std::string name(value.substr(nameStart, pos - nameStart));
    for (char& c : name) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    SkipBlanks(value, pos);
    if (pos >= value.size() || value[pos] != '=') {
      reason = "Digest parameter without a value";
      return false;
    }
    ++pos;
    SkipBlanks(value, pos);
    std::string parsed;
    if (pos < value.size() && value[pos] == '"') {
      ++pos;
      bool closed = false;
      while (pos < value.size()) {
        char c = value[pos++];
        if (c == '"') {
          closed = true;
          break;
        }
        // A backslash makes the next byte literal, so an escaped quote joins the value instead of
        // ending it. A backslash as the last byte leaves `closed` false and counts as
        // unterminated.
        if (c == '\\') {
          if (pos >= value.size()) break;
          c = value[pos++];
        }
        parsed.push_back(c);
      }
      if (!closed) {
        reason = "unterminated quoted Digest value";
        return false;
      }
    } else {
      std::size_t start = pos;
      while (pos < value.size() && IsTokenByte(static_cast<unsigned char>(value[pos]))) ++pos;
      if (pos == start) {
        reason = "empty Digest value";
        return false;
      }
      parsed.assign(value.substr(start, pos - start));
    }
    // Names are lower-case by now, so "Realm" and "realm" collide here, and emplace keeps the
    // first value.
    if (!params.emplace(name, parsed).second) {
      reason = "Digest parameter given twice";
      return false;
    }
    SkipBlanks(value, pos);
    if (pos == value.size()) return true;
    if (value[pos] != ',') {
      reason = "Digest parameters not separated by commas";
      return false;
    }
    ++pos;
  }
}

NonceStore::Challenge NonceStore::Issue() {
  Challenge challenge{RandomHex(16), RandomHex(16)};
  std::lock_guard<std::mutex> guard(lock_);
  entries_[challenge.nonce] = Entry{challenge.opaque, 0, std::chrono::steady_clock::now()};
  order_.push_back(challenge.nonce);
  // The queue holds the map's keys from oldest to newest. The 1025th nonce pushes out the first,
  // and an answer to that one then fails in Accept.
  while (order_.size() > kMaxNonces) {
    entries_.erase(order_.front());
    order_.pop_front();
  }
  return challenge;
}

bool NonceStore::Accept(const std::string& nonce, const std::string& opaque, std::uint64_t nc) {
  std::lock_guard<std::mutex> guard(lock_);
  auto it = entries_.find(nonce);
  if (it == entries_.end()) return false;
  // Age runs from the time of issue, not of last use. An expired entry stays in the map until
  // newer nonces push it out.
  if (std::chrono::steady_clock::now() - it->second.issued > kNonceLifetime) return false;
  // lastNc starts at 0, so the first nc must be at least 1. Later ones may skip numbers but not
  // repeat or go back: after 5, 7 passes and 6 then fails.
  if (!ConstantTimeEquals(it->second.opaque, opaque) || nc <= it->second.lastNc) return false;
  it->second.lastNc = nc;
  return true;
}

DigestCheck VerifyDigest(const Request& request, std::string_view expectedRealm,
                         const std::function<std::optional<std::string>(const std::string&)>& passwordOf,
                         NonceStore* strictNonces, std::string_view algorithm) {
  DigestCheck check;
  if (request.Count("authorization") != 1) {
    check.reason = request.Count("authorization") == 0 ? "no Authorization" : "several Authorization fields";
    return check;
  }
  std::map<std::string, std::string> params;
  if (!ParseDigestAuthorization(*request.Find("authorization"), params, check.reason)) return check;
  // With these eight known to be present, the params[...] lookups below read what the client sent
  // and never insert an empty entry.
  for (const char* required : {"username", "realm", "nonce", "uri", "response", "qop", "nc", "cnonce"}) {
    if (params.find(required) == params.end()) {
      check.reason = std::string("Digest parameter ") + required + " missing";
      return check;
    }
  }
  // Set before the remaining checks, so that a refusal from here on still carries the user name.
  check.user = params["username"];
  if (params["qop"] != "auth") {
    check.reason = "qop is not auth";
    return check;
  }
  std::uint64_t nc = 0;
  if (params["nc"].size() != 8 || !ParseHex(params["nc"], nc)) {
    check.reason = "nc is not 8 hex digits";
    return check;
  }
  if (params["realm"] != expectedRealm) {
    check.reason = "wrong realm";
    return check;
  }
  if (StripSlash(params["uri"]) != StripSlash(request.target)) {
    check.reason = "uri does not name the request target";
    return check;
  }
  std::optional<std::string> password = passwordOf(check.user);
  if (!password) {
    check.reason = "unknown user";
    return check;
  }
  // The answer names the algorithm it was made in; MD5 alone may go unnamed.
  const std::string wanted = algorithm.empty() ? std::string("MD5") : std::string(algorithm);
  const auto named = params.find("algorithm");
  const std::string answered = named == params.end() ? std::string("MD5") : named->second;
  if (answered != wanted) {
    check.reason = "algorithm " + answered + " instead of " + wanted;
    return check;
  }
  const std::string suffix = "-sess";
  // For "MD5-sess" the last five characters match and the hash becomes "MD5". The size test keeps
  // a bare "-sess" from leaving an empty hash name.
  const bool session = wanted.size() > suffix.size() &&
                       wanted.compare(wanted.size() - suffix.size(), suffix.size(), suffix) == 0;
  const std::string hash = session ? wanted.substr(0, wanted.size() - suffix.size()) : wanted;
  std::string ha1 = DigestHex(hash, check.user + ":" + params["realm"] + ":" + *password);
  if (session) ha1 = DigestHex(hash, ha1 + ":" + params["nonce"] + ":" + params["cnonce"]);
  // The uri is hashed as the client sent it, not as request.target, because the client hashed its
  // own spelling and the two may differ by a leading slash.
  const std::string ha2 = DigestHex(hash, request.method + ":" + params["uri"]);
  const std::string expected = DigestHex(hash, ha1 + ":" + params["nonce"] + ":" + params["nc"] +
                                                   ":" + params["cnonce"] + ":" + params["qop"] +
                                                   ":" + ha2);
  if (!ConstantTimeEquals(expected, params["response"])) {
    check.reason = "wrong Digest response";
    return check;
  }
  // Comes last because Accept stores nc: an answer with a wrong response must not use up a count
  // for that nonce.
  if (strictNonces != nullptr) {
    auto opaque = params.find("opaque");
    if (!strictNonces->Accept(params["nonce"], opaque == params.end() ? std::string() : opaque->second, nc)) {
      check.reason = "nonce not issued here, expired or replayed";
      return check;
    }
  }
  check.ok = true;
  return check;
}

}  // namespace tavonet::sim
