// SPDX-License-Identifier: MIT
// The status page as a command starts it from its two options (--status-http ADDRESS:PORT and
// --status-token-file FILE): the address parsed, the token read, the server started, and the
// lines that tell the operator where the page is.
#ifndef TAVONET_TOOLS_STATUSPAGE_OPEN_STATUS_PAGE_H
#define TAVONET_TOOLS_STATUSPAGE_OPEN_STATUS_PAGE_H

#include <memory>
#include <string>
#include <vector>

#include "statuspage/status_server.h"

namespace tavonet::statuspage {

struct StatusPageOptions {
  std::string listen;     // ADDRESS:PORT, [IPv6]:PORT or PORT; "" for no page
  std::string tokenFile;  // "" for no token (then the address must be a loopback one)
};

// The serving page, or nullptr with *error set to one line (bad address, unreadable or short
// token, non-loopback address without a token, address in use). provider: as StatusRoutes.
std::unique_ptr<StatusServer> OpenStatusPage(const StatusPageOptions& options,
                                             DocumentProvider provider, std::string* error);

// "status page: http://HOST:PORT/" and, with a token, the one-time sign-in link's line.
std::vector<std::string> StatusPageLines(const StatusServer& server);

}  // namespace tavonet::statuspage

#endif  // TAVONET_TOOLS_STATUSPAGE_OPEN_STATUS_PAGE_H
