// SPDX-License-Identifier: GPL-2.0-or-later
// Session: one loaded plug-in and its root object, with the steps every command shares:
// discovery, naming a server, opening it and logging in, each failure turned into one line.
#ifndef TAVONET_TOOLS_TAVONET_SESSION_H
#define TAVONET_TOOLS_TAVONET_SESSION_H

#include <tavonet/tavonet.h>

#include <memory>
#include <string>
#include <vector>

#include "credentials.h"
#include "plugin_library.h"

namespace tavonet::tool {

// One server from a discovery round, with the plug-in's own descriptor for OpenServer.
struct DiscoveredServer {
  std::string name;
  std::string address;
  int port = 0;
  int number = 0;
  bool flag = false;
  std::shared_ptr<ServerInfo> descriptor;
};

// An opened server and how it was named ("name (address:port)").
struct OpenedServer {
  std::unique_ptr<RemoteServer> server;
  std::string label;
};

class Session {
 public:
  // Loads the plug-in (libraryPath may be empty: searched) and creates the root object, which
  // starts discovery. Throws ToolError.
  explicit Session(const std::string& libraryPath);
  ~Session();

  // Waits for the first discovery round, then up to waitSeconds in all for later ones, and
  // returns the servers of the latest. With until set, returns as soon as a round holds a
  // server for which it is true.
  template <class Pred>
  std::vector<DiscoveredServer> Discover(double waitSeconds, Pred until);
  // The servers of the first discovery round, once it has ended.
  std::vector<DiscoveredServer> DiscoverOneRound();
  // Whether the latest discovery round could send its request (false: no broadcast socket, or
  // every send failed, so no server could answer).
  bool DiscoverySent();

  // Opens SERVER: HOST:PORT directly through the tool's own descriptor, without waiting for
  // discovery; a text with a colon that is not a usable HOST:PORT is refused at once. A bare
  // name: a server of the discovery round whose name or address it is (waiting up to
  // waitSeconds), and failing that HOST on port 80. Throws ToolError (kExitServer / kExitUsage).
  OpenedServer Open(const std::string& server, double waitSeconds);
  // Opens a discovered server through its own descriptor.
  OpenedServer Open(const DiscoveredServer& server);

  // Refuses at once (ToolError kExitUsage, naming what is wrong) a SERVER text with a colon
  // that cannot be HOST:PORT; such a text is never a discovered name. Needs no Session, so
  // commands call it before the plug-in is loaded and discovery starts.
  static void RefuseImpossibleServer(const std::string& server);

  // Logs in; throws ToolError (kExitLogin) with the result and the plug-in's error message.
  void Login(OpenedServer& server, const Credentials& credentials);
  // Why a Login that gave result (not kLoginDone) failed, as a failure line says it: busy, a
  // refusing reply, no reply, a failed request, or refused credentials.
  std::string LoginFailureWords(const RemoteServer& server, int result) const;
  // Whether the last login found the server busy (burn right 5 in both of its replies).
  static bool FoundBusy(const RemoteServer& server);

  // What the server said to the request behind its last error: "the server answered 413 Request
  // Entity Too Large" for a reply that refused it, "no reply within 10 s" when none came in
  // time; "" otherwise (no request, a success reply, or a failure of another kind).
  static std::string ServerAnswer(const RemoteServer& server);
  // The status code and reason phrase of that reply ("200 OK"), or "" when none came.
  static std::string LastReplyLine(const RemoteServer& server);
  // The cause of the server's last failure: ServerAnswer when it says it all (a refusal, a
  // challenge, no reply in time), "<answer>: <message> (code 0x<eight hex digits>)" when the
  // reply that came also failed in its own way (a head too long, Content-Length fields that
  // differ, a Digest algorithm not spoken), the message and code alone without an answer, or ""
  // when there is none.
  std::string LastError(const RemoteServer& server) const;
  // ": message" for a failure line, or "" when the server holds no error.
  std::string LastErrorSuffix(const RemoteServer& server) const;
  // ": <message> (code 0x<eight hex digits>)" for the client error code the last failed open of
  // this thread left (ClientInterface::GetLastOpenError), or "" when it left none.
  std::string OpenErrorSuffix() const;

  PluginLibrary& Library() { return *library_; }
  ClientInterface& Client() { return *client_; }

 private:
  std::vector<DiscoveredServer> Snapshot();
  OpenedServer OpenDescriptor(const ServerInfo& descriptor, const std::string& label);
  // Opens HOST:PORT through the tool's own descriptor. A name that does not resolve is refused
  // before the plug-in tries it; a failed open says "connection refused" or "no answer within
  // N s" when a TCP connect probe finds so.
  OpenedServer OpenHost(const std::string& host, int port);

  std::unique_ptr<PluginLibrary> library_;
  std::unique_ptr<ClientInterface> client_;
};

}  // namespace tavonet::tool

#include "session_inl.h"

#endif  // TAVONET_TOOLS_TAVONET_SESSION_H
