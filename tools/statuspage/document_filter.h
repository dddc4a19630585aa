// SPDX-License-Identifier: MIT
// What of the watcher's status document may leave the process: fields whose names say they
// hold a secret are removed wherever they are, and an "Authorization: ..." that a text quotes
// (an error line, say) is cut off after the header name. The document's shape is otherwise kept.
#ifndef TAVONET_TOOLS_STATUSPAGE_DOCUMENT_FILTER_H
#define TAVONET_TOOLS_STATUSPAGE_DOCUMENT_FILTER_H

#include <nlohmann/json.hpp>

#include <string>

namespace tavonet::statuspage {

// The status document version this page knows how to show.
inline constexpr int kDocumentVersion = 1;

// Whether a field called name is one that never leaves the process: its name holds, in any case,
// "password", "passwd", "authorization", "login_hash", "secret", "token" or "credential".
bool IsSecretField(const std::string& name);

// document without secret fields and with quoted Authorization values cut ("[removed]").
nlohmann::json WithoutSecrets(const nlohmann::json& document);

// The document as JSON text for /status.json: bytes that are not UTF-8 (a file name in another
// encoding) become U+FFFD rather than failing the reply.
std::string DocumentText(const nlohmann::json& document);

}  // namespace tavonet::statuspage

#endif  // TAVONET_TOOLS_STATUSPAGE_DOCUMENT_FILTER_H
