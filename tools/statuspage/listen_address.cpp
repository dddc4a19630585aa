// SPDX-License-Identifier: MIT
// Parsing of the status page's listen address.
#include "statuspage/listen_address.h"

#include <arpa/inet.h>
#include <netinet/in.h>

#include <cstring>

namespace tavonet::statuspage {
namespace {

// Turns a listen option into a filled-in socket address: split the text into host and port, check
// the port, then let inet_pton decide between IPv4 and IPv6. The result is built in a local
// ListenAddress and copied to the caller's only at the end, so each early return leaves *out as it
// was.
bool ParsePort(const std::string& text, int* port) {
  // Five digits at most keep value at 99999 or less, so it cannot overflow before the range check.
  if (text.empty() || text.size() > 5) return false;
  int value = 0;
  for (char c : text) {
    if (c < '0' || c > '9') return false;
    value = value * 10 + (c - '0');
  }
  if (value > 65535) return false;
  *port = value;
  return true;
}

}  // namespace

std::string ParseListenAddress(const std::string& text, ListenAddress* out) {
  std::string host = "127.0.0.1";
  std::string portText = text;
  if (!text.empty() && text.front() == '[') {
    const auto close = text.find(']');
    if (close == std::string::npos || close + 1 >= text.size() || text[close + 1] != ':')
      return "\"" + text + "\" is not [IPv6]:PORT";
    host = text.substr(1, close - 1);
    portText = text.substr(close + 2);
  } else if (const auto colon = text.rfind(':'); colon != std::string::npos) {
    host = text.substr(0, colon);
    portText = text.substr(colon + 1);
    // rfind split at the last colon, so "::1" gives the host ":"; a colon left in the host means a
    // bare IPv6 address, whose port could not be told apart.
    if (host.find(':') != std::string::npos)
      return "\"" + text + "\": write an IPv6 address in brackets, [ADDRESS]:PORT";
  }
  ListenAddress parsed;
  if (!ParsePort(portText, &parsed.port))
    return "\"" + text + "\" has no port number 0-65535 (ADDRESS:PORT or PORT)";
  if (host == "localhost") host = "127.0.0.1";
  parsed.host = host;
  in_addr v4{};
  in6_addr v6{};
  if (inet_pton(AF_INET, host.c_str(), &v4) == 1) {
    sockaddr_in sin{};
    sin.sin_family = AF_INET;
    sin.sin_port = htons(static_cast<uint16_t>(parsed.port));
    sin.sin_addr = v4;
    std::memcpy(&parsed.address, &sin, sizeof sin);
    parsed.length = sizeof sin;
    parsed.loopback = (ntohl(v4.s_addr) >> 24) == 127;
  } else if (inet_pton(AF_INET6, host.c_str(), &v6) == 1) {
    sockaddr_in6 sin6{};
    sin6.sin6_family = AF_INET6;
    sin6.sin6_port = htons(static_cast<uint16_t>(parsed.port));
    sin6.sin6_addr = v6;
    std::memcpy(&parsed.address, &sin6, sizeof sin6);
    parsed.length = sizeof sin6;
    parsed.ipv6 = true;
    parsed.loopback = IN6_IS_ADDR_LOOPBACK(&v6);
  } else {
    return "\"" + host + "\" is not a numeric IPv4 or IPv6 address";
  }
  *out = parsed;
  return "";
}

}  // namespace tavonet::statuspage
