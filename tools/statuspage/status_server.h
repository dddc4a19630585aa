// SPDX-License-Identifier: MIT
// The status page's HTTP server (libmicrohttpd): one thread of its own polling every connection,
// so a client that is slow or silent holds only its own connection, never the watcher, whose
// document is taken through the provider and rendered on this thread. Connections are bounded in
// all and per client address, an idle one is closed after a time-out, and when slots run short
// the one longest without a request under way is given up for a new client (ConnectionBook).
#ifndef TAVONET_TOOLS_STATUSPAGE_STATUS_SERVER_H
#define TAVONET_TOOLS_STATUSPAGE_STATUS_SERVER_H

#include <memory>
#include <mutex>
#include <string>

#include "statuspage/access_guard.h"
#include "statuspage/connection_book.h"
#include "statuspage/listen_address.h"
#include "statuspage/status_routes.h"

struct MHD_Daemon;

namespace tavonet::statuspage {

struct ServerLimits {
  unsigned connections = 256;    // open at once, in all
  unsigned perAddress = 32;      // open at once from one client address
  unsigned idleSeconds = 15;     // a connection with nothing sent or read for this long is closed
  unsigned keep = 240;           // held at once: beyond it each new connection gives up the one
                                 // longest without a request under way, so the rest of the slots
                                 // stay free for new clients
};

class StatusServer {
 public:
  // token: "" for none. A non-loopback address without a token is refused by Start.
  StatusServer(const ListenAddress& address, DocumentProvider provider, const std::string& token,
               ServerLimits limits = {});
  ~StatusServer();  // Stop()
  StatusServer(const StatusServer&) = delete;
  StatusServer& operator=(const StatusServer&) = delete;

  // Binds the address and starts the server's thread. Returns "" when it serves, else one line
  // saying why not (address in use, non-loopback address without a token, ...).
  std::string Start();
  // Closes every connection and ends the thread; the provider is not called after it returns.
  void Stop();

  // The port bound (the kernel's choice for port 0); 0 before Start.
  int Port() const { return port_; }
  // "http://HOST:PORT/".
  std::string PageUrl() const;
  // The one-time sign-in link "http://HOST:PORT/login?code=..."; "" without a token or once used.
  std::string SignInUrl() const;

 private:
  struct Glue;  // libmicrohttpd's callbacks

  ListenAddress address_;
  ServerLimits limits_;
  AccessGuard guard_;
  StatusRoutes routes_;
  std::mutex bookMutex_;  // the server's thread, and the closing of the last connections in Stop
  ConnectionBook book_;
  MHD_Daemon* daemon_ = nullptr;
  int port_ = 0;
};

}  // namespace tavonet::statuspage

#endif  // TAVONET_TOOLS_STATUSPAGE_STATUS_SERVER_H
