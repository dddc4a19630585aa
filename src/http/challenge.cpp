// The auth-param reader of WWW-Authenticate values.
#include "http/challenge.h"

namespace tavonet::http {
namespace {

// RFC 7230 3.2.6 tchar.
bool IsTokenChar(char c) {
  if ((c >= '0' && c <= '9') || (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z')) return true;
  switch (c) {
    case '!': case '#': case '$': case '%': case '&': case '\'': case '*': case '+': case '-':
    case '.': case '^': case '_': case '`': case '|': case '~':
      return true;
    default:
      return false;
  }
}

bool IsBlank(char c) { return c == ' ' || c == '\t'; }

char Lower(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

bool SameNoCase(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i) {
    if (Lower(a[i]) != Lower(b[i])) return false;
  }
  return true;
}

}  // namespace

namespace {

// Whether a Digest challenge's parameters name an algorithm this client answers: MD5, or none
// (RFC 7616 3.3: absent means MD5).
bool SpeaksMd5(const std::vector<AuthParam>& params) {
  const AuthParam* algorithm = FindParam(params, "algorithm");
  return algorithm == nullptr || SameNoCase(algorithm->value, "MD5");
}

}  // namespace

bool DigestChallengeParams(std::string_view text, std::vector<AuthParam>& params) {
  params.clear();
  // The Digest challenges in their order; parameters before any scheme count as one.
  std::vector<std::vector<AuthParam>> challenges(1);
  bool inDigest = true;
  bool complete = true;
  size_t i = 0;
  const size_t n = text.size();
  while (i < n) {
    while (i < n && (IsBlank(text[i]) || text[i] == ',')) ++i;
    if (i >= n) break;
    const size_t nameStart = i;
    while (i < n && IsTokenChar(text[i])) ++i;
    if (i == nameStart) {
      complete = false;
      break;
    }
    const std::string_view name = text.substr(nameStart, i - nameStart);
    size_t j = i;
    while (j < n && IsBlank(text[j])) ++j;
    if (j >= n || text[j] != '=') {
      // A token not followed by "=" names the scheme of the next challenge.
      inDigest = SameNoCase(name, "Digest");
      if (inDigest) challenges.emplace_back();
      i = j;
      continue;
    }
    ++j;
    while (j < n && IsBlank(text[j])) ++j;
    AuthParam param;
    param.name = std::string(name);
    param.at = nameStart;
    if (j < n && text[j] == '"') {
      const size_t close = text.find('"', j + 1);
      if (close == std::string_view::npos) {
        complete = false;
        break;
      }
      param.value = std::string(text.substr(j + 1, close - j - 1));
      i = close + 1;
    } else {
      const size_t valueStart = j;
      while (j < n && !IsBlank(text[j]) && text[j] != ',') ++j;
      param.value = std::string(text.substr(valueStart, j - valueStart));
      i = j;
    }
    if (inDigest) challenges.back().push_back(std::move(param));
  }
  // The first challenge whose algorithm this client speaks; when none does, the first one.
  size_t chosen = challenges.size();
  for (size_t c = 0; c < challenges.size(); ++c) {
    if (challenges[c].empty()) continue;
    if (chosen == challenges.size()) chosen = c;
    if (SpeaksMd5(challenges[c])) {
      chosen = c;
      break;
    }
  }
  if (chosen < challenges.size()) params = std::move(challenges[chosen]);
  return complete;
}

const AuthParam* FindParam(const std::vector<AuthParam>& params, std::string_view name) {
  for (const AuthParam& param : params) {
    if (SameNoCase(param.name, name)) return &param;
  }
  return nullptr;
}

}  // namespace tavonet::http
