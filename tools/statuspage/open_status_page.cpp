// Starting the status page from a command's options.
#include "statuspage/open_status_page.h"

#include "statuspage/access_guard.h"
#include "statuspage/listen_address.h"

namespace tavonet::statuspage {

std::unique_ptr<StatusServer> OpenStatusPage(const StatusPageOptions& options,
                                             DocumentProvider provider, std::string* error) {
  ListenAddress address;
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
  auto server = std::make_unique<StatusServer>(address, std::move(provider), token);
  if (std::string why = server->Start(); !why.empty()) {
    *error = why;
    return nullptr;
  }
  return server;
}

std::vector<std::string> StatusPageLines(const StatusServer& server) {
  std::vector<std::string> lines{"status page: " + server.PageUrl() + " (also /status.json, /metrics)"};
  if (const std::string link = server.SignInUrl(); !link.empty())
    lines.push_back("status page sign-in link (works once, sets a cookie): " + link);
  return lines;
}

}  // namespace tavonet::statuspage
