// SPDX-License-Identifier: GPL-2.0-or-later
// The tool's own descriptor objects: a server typed in as HOST[:PORT] is opened through a
// ServerInfo of ours, which the plug-in reads only through its getters.
#ifndef TAVONET_TOOLS_TAVONET_HOST_DESCRIPTOR_H
#define TAVONET_TOOLS_TAVONET_HOST_DESCRIPTOR_H

#include <tavonet/tavonet.h>

#include <optional>
#include <string>

namespace tavonet::tool {

// A WideText holding a copy of one UTF-16 text.
class HostText : public WideText {
 public:
  explicit HostText(std::u16string text) : text_(std::move(text)) {}
  const char16_t* GetText() const override { return text_.c_str(); }
  int GetLength() const override { return static_cast<int>(text_.size()); }

 private:
  std::u16string text_;
};

// A server the user named: GetName and GetAddress hand out new HostText objects that the
// caller (the plug-in) deletes; number 1 and flag true, as for a server that sent no parts.
class HostServerInfo : public ServerInfo {
 public:
  HostServerInfo(const std::string& host, int port);
  WideText* GetName() const override;
  WideText* GetAddress() const override;
  int GetPort() const override { return port_; }
  int GetNumber() const override { return 1; }
  bool GetFlag() const override { return true; }

 private:
  std::u16string host_;
  int port_;
};

// HOST[:PORT] split into its parts.
struct ServerAddress {
  std::string host;
  int port = 80;
  bool portGiven = false;
};

// Parses HOST[:PORT]. HOST must be a host name or dotted IPv4 address (letters, digits, '-',
// '.', at most 253 characters), since the plug-in puts it into request URLs as it is; PORT is
// 1-65535 in decimal. std::nullopt for anything else.
std::optional<ServerAddress> ParseServerAddress(const std::string& text);

// What keeps text from being a usable HOST[:PORT], in words ("port 99999 is out of range
// (1-65535)"); "" when ParseServerAddress takes it.
std::string ServerAddressProblem(const std::string& text);

}  // namespace tavonet::tool

#endif  // TAVONET_TOOLS_TAVONET_HOST_DESCRIPTOR_H
