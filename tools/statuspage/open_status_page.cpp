// SPDX-License-Identifier: MIT
// Starting the status page from a command's options.
#include "statuspage/open_status_page.h"

#include "statuspage/access_guard.h"
#include "statuspage/listen_address.h"

namespace tavonet::statuspage {

// Brings up the status page from its two options and words the lines the operator sees.
// OpenStatusPage runs parsing, token reading, construction and Start in that order, stopping at
// the first failure with *error set and no server left behind. StatusPageLines takes the server
// after that, since its port is known only once Start has run.
std::unique_ptr<StatusServer> OpenStatusPage(const StatusPageOptions& options,
                                             DocumentProvider provider, std::string* error) {
  ListenAddress address;
  // An empty listen text is refused here as having no port, so a caller that wants no page must
  // not call this.
  if (std::string why = ParseListenAddress(options.listen, &address); !why.empty()) {
    *error = "--status-http: " + why;
    return nullptr;
  }
  std::string token;
  if (!options.tokenFile.empty()) {
    if (std::string why = ReadTokenFile(options.tokenFile, &token); !why.empty()) {
      *error = "--status-token-file: " + why;
      return nullptr;
    }
  }
  // An empty token makes a server without a token, which Start accepts on a loopback address only.
  auto server = std::make_unique<StatusServer>(address, std::move(provider), token);
  if (std::string why = server->Start(); !why.empty()) {
    *error = why;
    return nullptr;
  }
  return server;
}

std::vector<std::string> StatusPageLines(const StatusServer& server) {
  const std::string url = server.PageUrl();
  // Bound to every address: the links name none a browser can open as they stand.
  const bool anyAddress = url.rfind("http://0.0.0.0:", 0) == 0 || url.rfind("http://[::]:", 0) == 0;
  const std::string hint = anyAddress ? " (put this machine's name or address in place of the host)" : "";
  std::vector<std::string> lines{"status page: " + url + " (also /status.json, /metrics)" + hint};
  if (const std::string link = server.SignInUrl(); !link.empty())
    lines.push_back("status page sign-in link (works once, sets a cookie): " + link + hint);
  return lines;
}

}  // namespace tavonet::statuspage
