// SPDX-License-Identifier: MIT
// Removal of secrets from the status document, and its JSON text.
#include "statuspage/document_filter.h"

#include <algorithm>
#include <cctype>

namespace tavonet::statuspage {
namespace {

// Strips secrets from a JSON document and prints it. WithoutSecrets rebuilds the document
// recursively, dropping fields that IsSecretField names and passing string values through
// WithoutQuotedAuthorization; numbers, booleans and nulls are copied as they are.
std::string Lower(std::string text) {
  std::transform(text.begin(), text.end(), text.begin(),
                 [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  return text;
}

// text with whatever follows each "authorization:" on its line replaced.
std::string WithoutQuotedAuthorization(const std::string& text) {
  static const std::string kHeader = "authorization:";
  // Lower works byte by byte and keeps the length, so offsets found in lower also fit text, whose
  // own spelling is copied out.
  const std::string lower = Lower(text);
  std::string out;
  size_t from = 0;
  for (size_t at = lower.find(kHeader); at != std::string::npos; at = lower.find(kHeader, from)) {
    out.append(text, from, at + kHeader.size() - from);
    out += " [removed]";
    // Resumes at the line end, which is kept: "Authorization: Basic abc\nnext" becomes
    // "Authorization: [removed]\nnext".
    from = text.find_first_of("\r\n", at);
    if (from == std::string::npos) return out;
  }
  out.append(text, from, std::string::npos);
  return out;
}

}  // namespace

bool IsSecretField(const std::string& name) {
  static const char* const kWords[] = {"password", "passwd", "authorization", "login_hash",
                                       "secret",   "token",  "credential"};
  // A word matches anywhere in the name, so "apiToken" and "token_count" are both secret.
  const std::string lower = Lower(name);
  return std::any_of(std::begin(kWords), std::end(kWords),
                     [&](const char* word) { return lower.find(word) != std::string::npos; });
}

nlohmann::json WithoutSecrets(const nlohmann::json& document) {
  if (document.is_object()) {
    nlohmann::json out = nlohmann::json::object();
    for (auto it = document.begin(); it != document.end(); ++it)
      if (!IsSecretField(it.key())) out[it.key()] = WithoutSecrets(it.value());
    return out;
  }
  if (document.is_array()) {
    nlohmann::json out = nlohmann::json::array();
    for (const auto& item : document) out.push_back(WithoutSecrets(item));
    return out;
  }
  if (document.is_string()) return WithoutQuotedAuthorization(document.get<std::string>());
  return document;
}

std::string DocumentText(const nlohmann::json& document) {
  // Compact output; invalid UTF-8 becomes U+FFFD, where the default handler would throw.
  return document.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
}

}  // namespace tavonet::statuspage
