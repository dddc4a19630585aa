// SPDX-License-Identifier: MIT
// The answers of the status page, apart from any socket: a request's method, path and the few
// headers that matter in, a whole reply out. The HTTP server (StatusServer) only carries them.
//
//   GET /               the page (HTML, CSS and script in one, nothing fetched from elsewhere)
//   GET /status.json    the status document, secrets removed (document_filter.h)
//   GET /metrics        the Prometheus exposition (metrics_text.h)
//   GET /login?code=C   with a token only: the one-time sign-in link; sets the session cookie
//                       (only a GET spends the code: HEAD there is 405)
// HEAD as GET without the body; any other method 405; unknown paths 404; without the token (when
// one is set) 401; a non-local Host header on a page without a token 403; Content-Length fields
// that differ (RFC 7230 3.3.2: the body's end cannot be known) 400, closing the connection.
#ifndef TAVONET_TOOLS_STATUSPAGE_STATUS_ROUTES_H
#define TAVONET_TOOLS_STATUSPAGE_STATUS_ROUTES_H

#include <nlohmann/json.hpp>

#include <chrono>
#include <functional>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

#include "statuspage/access_guard.h"

namespace tavonet::statuspage {

// Returns the watcher's current status document: a copy built from a snapshot taken under the
// watcher's own short lock. Called on the server's thread; may throw (the reply is then 503).
using DocumentProvider = std::function<nlohmann::json()>;

struct Request {
  std::string method;
  std::string path;                 // without the query
  const char* host = nullptr;       // header values; null when absent
  const char* authorization = nullptr;
  const char* cookie = nullptr;
  const char* code = nullptr;       // the "code" query argument
  std::vector<std::string> contentLengths;  // the values of every Content-Length field
};

struct Reply {
  int status = 200;
  std::string contentType;
  std::string body;
  std::vector<std::pair<std::string, std::string>> headers;  // besides Content-Type
};

class StatusRoutes {
 public:
  // provider: called at most once per refresh interval, however many clients ask (the answers in
  // between reuse the last document). guard: not owned, outlives the routes.
  StatusRoutes(DocumentProvider provider, AccessGuard& guard,
               std::chrono::milliseconds refresh = std::chrono::milliseconds(200));

  // Safe to call from several threads.
  Reply Answer(const Request& request);

 private:
  // The filtered document and whether the provider gave one; error says why not.
  bool Document(nlohmann::json* document, std::string* error);

  DocumentProvider provider_;
  AccessGuard& guard_;
  std::chrono::milliseconds refresh_;
  std::string pageSecurityPolicy_;
  std::mutex mutex_;
  std::chrono::steady_clock::time_point fetched_{};
  bool haveDocument_ = false;
  nlohmann::json document_;
};

// The page's text (embedded at build time from status_page.html).
const std::string& StatusPageHtml();

// A Content-Security-Policy for html that allows its inline <style> and <script> blocks by their
// SHA-256 (CSP 3 hash sources), requests to its own origin and nothing else.
std::string PageSecurityPolicy(const std::string& html);

}  // namespace tavonet::statuspage

#endif  // TAVONET_TOOLS_STATUSPAGE_STATUS_ROUTES_H
