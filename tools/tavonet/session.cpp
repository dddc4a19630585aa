// Discovery, naming and opening a server, and login, for every command.
#include "session.h"

#include "host_descriptor.h"
#include "result_words.h"
#include "text.h"
#include "tool_error.h"

#include <cstdio>
#include <strings.h>

namespace tavonet::tool {

Session::Session(const std::string& libraryPath)
    : library_(std::make_unique<PluginLibrary>(libraryPath)), client_(library_->CreateClient()) {}

// The root object goes before the library that holds its code.
Session::~Session() { client_.reset(); }

std::vector<DiscoveredServer> Session::DiscoverOneRound() { return Snapshot(); }

std::vector<DiscoveredServer> Session::Snapshot() {
  std::vector<DiscoveredServer> out;
  std::unique_ptr<ServerInfoList> list(client_->GetServerList());
  if (!list) return out;
  const int count = list->GetCount();
  for (int i = 0; i < count; ++i) {
    std::shared_ptr<ServerInfo> item(list->GetItem(i));
    if (!item) continue;
    DiscoveredServer s;
    s.name = TakeText(item->GetName());
    s.address = TakeText(item->GetAddress());
    s.port = item->GetPort();
    s.number = item->GetNumber();
    s.flag = item->GetFlag();
    s.descriptor = std::move(item);
    out.push_back(std::move(s));
  }
  return out;
}

OpenedServer Session::OpenDescriptor(const ServerInfo& descriptor, const std::string& label) {
  RemoteServer* raw = nullptr;
  const int result = client_->OpenServer(0, &descriptor, &raw);
  OpenedServer out{std::unique_ptr<RemoteServer>(raw), label};
  if (result != kOpenDone || !out.server) {
    throw ToolError(kExitServer, "cannot open " + label + ": " + OpenResultWords(result));
  }
  return out;
}

OpenedServer Session::Open(const DiscoveredServer& server) {
  const std::string label = Printable(server.name) + " (" + Printable(server.address) + ":" +
                            std::to_string(server.port) + ")";
  return OpenDescriptor(*server.descriptor, label);
}

OpenedServer Session::Open(const std::string& server, double waitSeconds) {
  const std::optional<ServerAddress> address = ParseServerAddress(server);
  if (address && address->portGiven) {
    const HostServerInfo descriptor(address->host, address->port);
    return OpenDescriptor(descriptor, address->host + ":" + std::to_string(address->port));
  }
  // Discovered names and addresses never hold a colon: no need to wait for discovery.
  if (server.find(':') != std::string::npos) {
    throw ToolError(kExitUsage, Printable(server) +
                                    " is not a usable HOST:PORT (HOST a host name or IPv4 "
                                    "address, PORT 1-65535)");
  }
  const auto matches = [&](const DiscoveredServer& s) {
    return ::strcasecmp(s.name.c_str(), server.c_str()) == 0 || s.address == server;
  };
  const std::vector<DiscoveredServer> servers = Discover(waitSeconds, matches);
  std::vector<const DiscoveredServer*> found;
  for (const DiscoveredServer& s : servers) {
    if (matches(s)) found.push_back(&s);
  }
  if (found.size() > 1) {
    throw ToolError(kExitUsage, Printable(server) + " names " + std::to_string(found.size()) +
                                    " discovered servers; name one as HOST:PORT");
  }
  if (found.size() == 1) return Open(*found.front());
  if (!address) {
    throw ToolError(kExitServer, "no server named " + Printable(server) +
                                     " answered discovery, and it is not a usable HOST[:PORT]");
  }
  std::fprintf(stderr, "tavonet: %s did not answer discovery; trying %s:80\n",
               Printable(server).c_str(), address->host.c_str());
  const HostServerInfo descriptor(address->host, address->port);
  return OpenDescriptor(descriptor, address->host + ":" + std::to_string(address->port));
}

void Session::Login(OpenedServer& server, const Credentials& credentials) {
  const int result =
      server.server->Login(credentials.User().c_str(), credentials.Password().c_str());
  if (result == kLoginDone || result == kLoginAlready) return;
  throw ToolError(kExitLogin, "login as " + Printable(credentials.UserUtf8()) + " on " +
                                  server.label + " failed: " + LoginResultWords(result) +
                                  LastErrorSuffix(*server.server));
}

std::string Session::LastError(const RemoteServer& server) const {
  const uint32_t code = server.GetLastError();
  if (code == 0) return "";
  char hex[16];
  std::snprintf(hex, sizeof hex, "0x%08X", code);
  return library_->ErrorMessage(code) + " (code " + hex + ")";
}

std::string Session::LastErrorSuffix(const RemoteServer& server) const {
  const std::string text = LastError(server);
  return text.empty() ? "" : ": " + text;
}

}  // namespace tavonet::tool
