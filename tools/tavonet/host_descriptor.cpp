// HostServerInfo and the HOST[:PORT] parser.
#include "host_descriptor.h"

#include "text.h"

#include <new>

namespace tavonet::tool {

HostServerInfo::HostServerInfo(const std::string& host, int port)
    : host_(Utf8ToUtf16(host)), port_(port) {}

WideText* HostServerInfo::GetName() const { return new (std::nothrow) HostText(host_); }

WideText* HostServerInfo::GetAddress() const { return new (std::nothrow) HostText(host_); }

std::optional<ServerAddress> ParseServerAddress(const std::string& text) {
  ServerAddress out;
  const size_t colon = text.find(':');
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

}  // namespace tavonet::tool
