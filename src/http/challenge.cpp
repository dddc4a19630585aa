// SPDX-License-Identifier: MIT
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

bool DigestChallenges(std::string_view text, std::vector<std::vector<AuthParam>>& challenges) {
  challenges.assign(1, {});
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
  std::vector<std::vector<AuthParam>> kept;
  for (std::vector<AuthParam>& challenge : challenges) {
    if (!challenge.empty()) kept.push_back(std::move(challenge));
  }
  challenges = std::move(kept);
  return complete;
}

const AuthParam* FindParam(const std::vector<AuthParam>& params, std::string_view name) {
  for (const AuthParam& param : params) {
    if (SameNoCase(param.name, name)) return &param;
  }
  return nullptr;
}

}  // namespace tavonet::http
