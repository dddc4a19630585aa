// SPDX-License-Identifier: MIT
// Where the status page listens: "ADDRESS:PORT", "[IPv6]:PORT" or a bare "PORT" (127.0.0.1),
// parsed into a socket address, and whether that address is a loopback one.
#ifndef TAVONET_TOOLS_STATUSPAGE_LISTEN_ADDRESS_H
#define TAVONET_TOOLS_STATUSPAGE_LISTEN_ADDRESS_H

#include <sys/socket.h>

#include <string>

namespace tavonet::statuspage {

struct ListenAddress {
  sockaddr_storage address{};  // sockaddr_in or sockaddr_in6, port in network order
  socklen_t length = 0;
  bool ipv6 = false;
  bool loopback = false;       // 127.0.0.0/8 or ::1
  std::string host;            // the numeric host as given ("127.0.0.1", "::1")
  int port = 0;                // 0: the kernel picks one
};

// Parses text into *out. "localhost" stands for 127.0.0.1; other names are refused (the page
// binds a numeric address only, so what it listens on never depends on name resolution).
// Returns "" on success, else one line saying what is wrong; *out is then unchanged.
std::string ParseListenAddress(const std::string& text, ListenAddress* out);

}  // namespace tavonet::statuspage

#endif  // TAVONET_TOOLS_STATUSPAGE_LISTEN_ADDRESS_H
