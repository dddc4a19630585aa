// SPDX-License-Identifier: GPL-2.0-or-later
// HostServerInfo and the HOST[:PORT] parser.
#include "host_descriptor.h"

#include "text.h"

#include <new>
#include <string>

namespace tavonet::tool {

// Turns a server typed by the user into an object the plug-in can open, or into words saying why
// it was refused. ParseServerAddress splits and checks the text; ServerAddressProblem calls it
// first and goes over the text again only when it fails, looking for the rule that was broken. The
// two repeat the same host and port rules, so a limit changed in one has to change in the other.
// HostServerInfo checks nothing itself: it converts the host to UTF-16 once and copies its name
// and address from that.
HostServerInfo::HostServerInfo(const std::string& host, int port)
    : host_(Utf8ToUtf16(host)), port_(port) {}

// The nothrow form makes a failed allocation of the object come back as a null pointer.
WideText* HostServerInfo::GetName() const { return new (std::nothrow) HostText(host_); }

WideText* HostServerInfo::GetAddress() const { return new (std::nothrow) HostText(host_); }

std::optional<ServerAddress> ParseServerAddress(const std::string& text) {
  ServerAddress out;
  const size_t colon = text.find(':');
  // Without a colon find gives npos and substr takes the whole text: "lab-burner" is all host, and
  // the port stays 80 with portGiven false.
  out.host = text.substr(0, colon);
  if (out.host.empty() || out.host.size() > 253) return std::nullopt;
  for (const char c : out.host) {
    const bool ok = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
                    c == '-' || c == '.';
    if (!ok) return std::nullopt;
  }
  if (out.host.front() == '-' || out.host.front() == '.') return std::nullopt;
  if (colon == std::string::npos) return out;
  const std::string port = text.substr(colon + 1);
  // Five digits hold at most 99999, so the sum below cannot overflow an int. Leading zeros count
  // too: "00080" is 80, "000080" is refused.
  if (port.empty() || port.size() > 5) return std::nullopt;
  int value = 0;
  for (const char c : port) {
    if (c < '0' || c > '9') return std::nullopt;
    value = value * 10 + (c - '0');
  }
  if (value < 1 || value > 65535) return std::nullopt;
  out.port = value;
  out.portGiven = true;
  return out;
}

std::string ServerAddressProblem(const std::string& text) {
  if (ParseServerAddress(text)) return "";
  // A URL ("http://host:8080/"): what to write instead is its host and port (an http URL
  // without a port means port 80).
  if (const size_t scheme = text.find("://"); scheme != std::string::npos) {
    std::string authority = text.substr(scheme + 3);
    authority = authority.substr(0, authority.find_first_of("/?#"));
    authority = authority.substr(authority.find('@') + 1);  // HOST:PORT holds no user
    const std::optional<ServerAddress> address = ParseServerAddress(authority);
    if (address && (address->portGiven || text.compare(0, scheme, "http") == 0)) {
      return "a URL is not a SERVER; write HOST:PORT, here " + address->host + ":" +
             std::to_string(address->port);
    }
    return "a URL is not a SERVER; write HOST:PORT (a host name or IPv4 address, and a port)";
  }
  const size_t colon = text.find(':');
  const std::string host = text.substr(0, colon);
  // Tested before the host, or "::1" would be reported as a missing host.
  if (colon != std::string::npos && text.find(':', colon + 1) != std::string::npos) {
    return "more than one ':' (HOST:PORT takes a host name or IPv4 address, not IPv6)";
  }
  if (host.empty()) return "the host before ':' is missing";
  if (host.size() > 253) return "the host name is longer than 253 characters";
  for (const char c : host) {
    const bool ok = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
                    c == '-' || c == '.';
    if (!ok) {
      const unsigned char u = static_cast<unsigned char>(c);
      const std::string shown = u < 0x20 || u >= 0x7F ? "a control or non-ASCII character"
                                                       : "'" + std::string(1, c) + "'";
      return "a host name or IPv4 address cannot hold " + shown;
    }
  }
  if (host.front() == '-' || host.front() == '.') {
    return "a host name cannot start with '" + std::string(1, host.front()) + "'";
  }
  // A good host without a colon would have parsed, so a colon is present here and an empty port
  // means text such as "host:".
  const std::string port = colon == std::string::npos ? "" : text.substr(colon + 1);
  if (port.empty()) return "the port after ':' is missing";
  for (const char c : port) {
    if (c < '0' || c > '9') return "the port '" + Printable(port) + "' is not a number";
  }
  return "port " + (port.size() > 12 ? port.substr(0, 12) + "..." : port) +
         " is out of range (1-65535)";
}

}  // namespace tavonet::tool
