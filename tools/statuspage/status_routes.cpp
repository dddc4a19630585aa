// SPDX-License-Identifier: MIT
// The status page's routes, the token rule applied to each, and the document cache.
#include "statuspage/status_routes.h"

#include <openssl/evp.h>
#include <openssl/sha.h>

#include "statuspage/document_filter.h"
#include "statuspage/metrics_text.h"

namespace tavonet::statuspage {
namespace {

// Decides the reply to each request without touching a socket. Answer runs its checks in a fixed
// order, from the request's form to method, host, sign-in and token, and the first that fails
// gives the reply; only then is the path looked up. The page is fixed text with a policy hashed
// once in the constructor, while /status.json and /metrics share the document cached under mutex_.
// Secrets are removed before caching, so both routes work from the same filtered copy.
std::string HashSource(const std::string& text) {
  unsigned char digest[SHA256_DIGEST_LENGTH];
  SHA256(reinterpret_cast<const unsigned char*>(text.data()), text.size(), digest);
  // Base64 of 32 bytes takes 4 * 11 = 44 characters, and EVP_EncodeBlock adds a closing NUL: 45 in
  // all.
  unsigned char encoded[4 * ((SHA256_DIGEST_LENGTH + 2) / 3) + 1];
  EVP_EncodeBlock(encoded, digest, SHA256_DIGEST_LENGTH);
  return "'sha256-" + std::string(reinterpret_cast<char*>(encoded)) + "'";
}

// The hash sources of every <tag>...</tag> block of html.
std::string BlockHashes(const std::string& html, const std::string& tag) {
  // Only the bare tag matches, so an inline block whose tag carries attributes gets no hash and
  // the browser would block it. The hash covers the exact bytes between the tags, line breaks
  // included.
  std::string sources;
  const std::string open = "<" + tag + ">", close = "</" + tag + ">";
  for (size_t at = html.find(open); at != std::string::npos; at = html.find(open, at)) {
    const size_t start = at + open.size();
    const size_t end = html.find(close, start);
    if (end == std::string::npos) break;
    sources += ' ' + HashSource(html.substr(start, end - start));
    at = end;
  }
  return sources;
}

Reply Text(int status, const std::string& text) {
  return Reply{status, "text/plain; charset=utf-8", text + "\n", {}};
}

// Whether the Content-Length fields (each maybe a list) all name one length.
bool LengthsAgree(const std::vector<std::string>& fields) {
  // "5, 5" passes, while "5, 6" and an empty item fail. Texts are compared, not numbers, so "5"
  // and "05" differ too. No fields at all pass.
  std::string first;
  for (const std::string& field : fields) {
    size_t at = 0;
    // The <= lets a trailing comma yield its empty last item, which is then refused.
    while (at <= field.size()) {
      size_t end = field.find(',', at);
      if (end == std::string::npos) end = field.size();
      std::string value = field.substr(at, end - at);
      const size_t from = value.find_first_not_of(" \t");
      const size_t to = value.find_last_not_of(" \t");
      value = from == std::string::npos ? "" : value.substr(from, to - from + 1);
      if (first.empty()) first = value;
      if (value.empty() || value != first) return false;
      at = end + 1;
    }
  }
  return true;
}

}  // namespace

std::string PageSecurityPolicy(const std::string& html) {
  return "default-src 'none'; style-src" + BlockHashes(html, "style") + "; script-src" +
         BlockHashes(html, "script") +
         "; connect-src 'self'; img-src data:; base-uri 'none'; form-action 'none'; "
         "frame-ancestors 'none'";
}

StatusRoutes::StatusRoutes(DocumentProvider provider, AccessGuard& guard,
                           std::chrono::milliseconds refresh)
    : provider_(std::move(provider)),
      guard_(guard),
      refresh_(refresh),
      pageSecurityPolicy_(PageSecurityPolicy(StatusPageHtml())) {}

bool StatusRoutes::Document(nlohmann::json* document, std::string* error) {
  // The lock is held through the provider call, so requests arriving together wait and share one
  // result.
  std::lock_guard<std::mutex> lock(mutex_);
  const auto now = std::chrono::steady_clock::now();
  if (!haveDocument_ || now - fetched_ >= refresh_) {
    try {
      document_ = WithoutSecrets(provider_());
      haveDocument_ = true;
      fetched_ = now;
    } catch (const std::exception& e) {
      // A failure is not cached and the old document is not served in its place: the next call
      // asks the provider again.
      haveDocument_ = false;
      *error = e.what();
      return false;
    } catch (...) {
      haveDocument_ = false;
      *error = "the watcher gave no status";
      return false;
    }
  }
  *document = document_;
  return true;
}

Reply StatusRoutes::Answer(const Request& request) {
  // The lambda lets each early return still pick up the common headers added after it.
  Reply reply = [&]() -> Reply {
    if (!LengthsAgree(request.contentLengths)) {
      Reply refused = Text(400, "the request's Content-Length fields differ");
      refused.headers.emplace_back("Connection", "close");
      return refused;
    }
    if (request.method != "GET" && request.method != "HEAD") {
      Reply refused = Text(405, "only GET and HEAD: this page is read-only");
      refused.headers.emplace_back("Allow", "GET, HEAD");
      return refused;
    }
    // Host is checked only without a token; with one, the page may listen on any address and be
    // reached by any name.
    if (!guard_.RequiresToken() && !HostIsLocal(request.host))
      return Text(403, "open this page as http://127.0.0.1:PORT/ or http://localhost:PORT/");
    // Sign-in has to come before the token check, since the browser has no cookie yet.
    if (guard_.RequiresToken() && request.path == "/login") {
      // Only a GET spends the code (a HEAD from a link preview must not).
      if (request.method != "GET") {
        Reply refused = Text(405, "open the sign-in link with GET");
        refused.headers.emplace_back("Allow", "GET");
        return refused;
      }
      if (request.code == nullptr || !guard_.Redeem(request.code))
        return Text(403, "this sign-in link is not valid (each link works once)");
      // 303 makes the browser fetch / with GET, now with the cookie and without the code in its
      // address.
      Reply signedIn = Text(303, "signed in");
      signedIn.headers.emplace_back("Set-Cookie", guard_.SetCookieValue());
      signedIn.headers.emplace_back("Location", "/");
      return signedIn;
    }
    if (!guard_.Allows(request.authorization, request.cookie)) {
      Reply refused = Text(401,
                           "a token is needed: \"Authorization: Bearer TOKEN\", or open the "
                           "sign-in link the watcher printed when it started");
      refused.headers.emplace_back("WWW-Authenticate", "Bearer realm=\"tavonet watch\"");
      return refused;
    }
    if (request.path == "/") {
      Reply page{200, "text/html; charset=utf-8", StatusPageHtml(), {}};
      page.headers.emplace_back("Content-Security-Policy", pageSecurityPolicy_);
      return page;
    }
    if (request.path == "/status.json" || request.path == "/metrics") {
      nlohmann::json document;
      std::string error;
      if (!Document(&document, &error)) {
        return Reply{503, "application/json",
                     DocumentText(nlohmann::json{{"error", "no status document: " + error}}) + "\n",
                     {}};
      }
      if (request.path == "/metrics") return Reply{200, kMetricsContentType, RenderMetrics(document), {}};
      return Reply{200, "application/json", DocumentText(document) + "\n", {}};
    }
    return Text(404, "no such page: /, /status.json and /metrics are here");
  }();
  reply.headers.emplace_back("Cache-Control", "no-store");
  reply.headers.emplace_back("X-Content-Type-Options", "nosniff");
  reply.headers.emplace_back("Referrer-Policy", "no-referrer");
  reply.headers.emplace_back("X-Frame-Options", "DENY");
  return reply;
}

}  // namespace tavonet::statuspage
