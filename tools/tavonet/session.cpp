// SPDX-License-Identifier: GPL-2.0-or-later
// Discovery, naming and opening a server, and login, for every command.
#include "session.h"

#include "client_error_codes.h"
#include "host_descriptor.h"
#include "result_words.h"
#include "text.h"
#include "tool_error.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netdb.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <strings.h>

namespace tavonet::tool {
namespace {

// How long the connect probe after a failed open waits for an answer.
constexpr int kProbeSeconds = 3;

// The plug-in's time-out for a reply.
constexpr int kReplySeconds = 10;

// The IPv4 address host resolves to, or why it does not ("" and *why set).
bool Resolve(const std::string& host, sockaddr_in& out, std::string& why) {
  // Only IPv4 stream results are asked for, so ai_addr can be copied below as a sockaddr_in. A
  // host that has IPv6 addresses alone counts as one that does not resolve.
  addrinfo hints {};
  hints.ai_family = AF_INET;
  hints.ai_socktype = SOCK_STREAM;
  addrinfo* found = nullptr;
  const int result = ::getaddrinfo(host.c_str(), nullptr, &hints, &found);
  if (result != 0 || found == nullptr) {
    // EAI_SYSTEM says only that a system call failed and leaves the cause in errno; the other
    // codes have their own text in gai_strerror.
    why = result == EAI_SYSTEM ? std::strerror(errno) : ::gai_strerror(result);
    return false;
  }
  // The first address is the one taken, so for a host with several the probe tests that one alone.
  // No service was passed to the lookup, so the port still has to be filled in by ConnectProbe.
  std::memcpy(&out, found->ai_addr, sizeof out);
  ::freeaddrinfo(found);
  return true;
}

// A TCP connect to address:port: "" when it connects, else what happened in words.
std::string ConnectProbe(sockaddr_in address, int port) {
  address.sin_port = htons(static_cast<uint16_t>(port));
  // Non-blocking, so that connect returns at once and poll limits the wait; a blocking connect
  // would last as long as the system's own time-out.
  const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
  // Without a socket nothing is learned about the server. The empty result makes OpenHost fall
  // back on the plug-in's own words, just as it does when the connect succeeds.
  if (fd < 0) return "";
  int error = 0;
  if (::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
    error = errno;
    if (error == EINPROGRESS) {
      pollfd p = {fd, POLLOUT, 0};
      int ready;
      do {
        ready = ::poll(&p, 1, kProbeSeconds * 1000);
      } while (ready < 0 && errno == EINTR);
      // Poll tells that the connect has finished, not how it went; SO_ERROR holds the outcome, 0
      // for success. Each branch here replaces EINPROGRESS, so that value does not reach the
      // switch.
      socklen_t length = sizeof error;
      if (ready == 0) {
        error = ETIMEDOUT;
      } else if (::getsockopt(fd, SOL_SOCKET, SO_ERROR, &error, &length) != 0) {
        error = errno;
      }
    }
  }
  ::close(fd);
  switch (error) {
    case 0: return "";
    case ECONNREFUSED: return "connection refused";
    case ETIMEDOUT: return "no answer within " + std::to_string(kProbeSeconds) + " s";
    default: return std::strerror(error);
  }
}

}  // namespace

// library_ is declared before client_ in the class and is therefore initialised first, which
// CreateClient needs. Swapping the two members would call it through a null pointer.
Session::Session(const std::string& libraryPath)
    : library_(std::make_unique<PluginLibrary>(libraryPath)), client_(library_->CreateClient()) {}

// The root object goes before the library that holds its code.
Session::~Session() { client_.reset(); }

// Has no wait of its own: it relies on GetServerList blocking until the round has ended.
std::vector<DiscoveredServer> Session::DiscoverOneRound() { return Snapshot(); }

bool Session::DiscoverySent() { return client_->DiscoveryRequestSent(); }

std::vector<DiscoveredServer> Session::Snapshot() {
  std::vector<DiscoveredServer> out;
  // The caller owns the list and each item taken from it, hence the smart pointers. A null list is
  // reported as no servers, not as an error.
  std::unique_ptr<ServerInfoList> list(client_->GetServerList());
  if (!list) return out;
  const int count = list->GetCount();
  for (int i = 0; i < count; ++i) {
    std::shared_ptr<ServerInfo> item(list->GetItem(i));
    // Skipping null items keeps every descriptor in the result non-null, which Open relies on when
    // it dereferences it.
    if (!item) continue;
    DiscoveredServer s;
    s.name = TakeText(item->GetName());
    s.address = TakeText(item->GetAddress());
    s.port = item->GetPort();
    s.number = item->GetNumber();
    s.flag = item->GetFlag();
    // Moved last, because the lines above still read through item. Copies of a DiscoveredServer
    // share the descriptor, so it outlives this list.
    s.descriptor = std::move(item);
    out.push_back(std::move(s));
  }
  return out;
}

OpenedServer Session::OpenDescriptor(const ServerInfo& descriptor, const std::string& label) {
  RemoteServer* raw = nullptr;
  const int result = client_->OpenServer(0, &descriptor, &raw);
  // Ownership is taken before the result is looked at, so a server handed back along with a
  // failing result is still deleted when the exception leaves.
  OpenedServer out{std::unique_ptr<RemoteServer>(raw), label};
  // Both conditions must hold: a result of kOpenDone with a null server is a failure too, so
  // callers can use out.server without a check.
  if (result != kOpenDone || !out.server) {
    const uint32_t code = client_->GetLastOpenError();
    throw ToolError(kExitServer,
                    "cannot open " + label + ": " + OpenResultWords(result) + OpenErrorSuffix())
        .WithResult(result)
        .WithErrorCode(code);
  }
  return out;
}

std::string Session::OpenErrorSuffix() const {
  const uint32_t code = client_->GetLastOpenError();
  if (code == 0) return "";
  return ": " + library_->ErrorMessage(code) + " (code " + ErrorCodeText(code) + ")";
}

OpenedServer Session::OpenHost(const std::string& host, int port) {
  const std::string label = host + ":" + std::to_string(port);
  sockaddr_in address {};
  std::string why;
  // The address found here serves the probe after a failed open; the plug-in itself is given host
  // and port through the descriptor.
  if (!Resolve(host, address, why)) {
    throw ToolError(kExitServer, "cannot open " + label + ": the name " + host +
                                     " does not resolve (" + why + ")");
  }
  const HostServerInfo descriptor(host, port);
  RemoteServer* raw = nullptr;
  const int result = client_->OpenServer(0, &descriptor, &raw);
  OpenedServer out{std::unique_ptr<RemoteServer>(raw), label};
  if (result == kOpenDone && out.server) return out;
  out.server.reset();
  // Read before the probe, which is no request of the plug-in's but may take a while.
  const uint32_t code = client_->GetLastOpenError();
  const std::string openError = OpenErrorSuffix();
  const std::string probe = ConnectProbe(address, port);
  // An empty probe means TCP gave no explanation, so the cause lies above the connect and the
  // plug-in's result and error are reported instead. Both throws carry the same result and code;
  // only the words differ.
  if (!probe.empty()) {
    throw ToolError(kExitServer, "cannot open " + label + ": " + probe)
        .WithResult(result)
        .WithErrorCode(code);
  }
  throw ToolError(kExitServer, "cannot open " + label + ": " + OpenResultWords(result) + openError)
      .WithResult(result)
      .WithErrorCode(code);
}

void Session::RefuseImpossibleServer(const std::string& server) {
  if (server.find(':') == std::string::npos) return;
  const std::string problem = ServerAddressProblem(server);
  if (!problem.empty()) throw ToolError(kExitUsage, Printable(server) + ": " + problem);
}

OpenedServer Session::Open(const DiscoveredServer& server) {
  const std::string label = Printable(server.name) + " (" + Printable(server.address) + ":" +
                            std::to_string(server.port) + ")";
  return OpenDescriptor(*server.descriptor, label);
}

OpenedServer Session::Open(const std::string& server, double waitSeconds) {
  const std::optional<ServerAddress> address = ParseServerAddress(server);
  // A given port decides the path: "cutter:8080" goes straight to OpenHost, while "cutter" is
  // first looked for among the discovered servers.
  if (address && address->portGiven) return OpenHost(address->host, address->port);
  // Discovered names and addresses never hold a colon: no need to wait for discovery.
  RefuseImpossibleServer(server);
  // Used twice, to end the wait in Discover and then to pick from the list it returns. Names
  // compare without regard to case, addresses exactly.
  const auto matches = [&](const DiscoveredServer& s) {
    return ::strcasecmp(s.name.c_str(), server.c_str()) == 0 || s.address == server;
  };
  const std::vector<DiscoveredServer> servers = Discover(waitSeconds, matches);
  // Holds pointers into servers, which must stay unchanged and alive until the chosen one has been
  // opened.
  std::vector<const DiscoveredServer*> found;
  for (const DiscoveredServer& s : servers) {
    if (matches(s)) found.push_back(&s);
  }
  // Guessing between servers that share a name could send work to the wrong one, so the user has
  // to choose by HOST:PORT.
  if (found.size() > 1) {
    throw ToolError(kExitUsage, Printable(server) + " names " + std::to_string(found.size()) +
                                    " discovered servers; name one as HOST:PORT");
  }
  if (found.size() == 1) return Open(*found.front());
  // A round that sent nothing heard from nobody: said so instead of "did not answer".
  const std::string notFound =
      DiscoverySent() ? "no server named " + Printable(server) + " answered discovery"
                      : "discovery could not send its request, so no server named " +
                            Printable(server) + " was found";
  if (!address) {
    throw ToolError(kExitServer, notFound + ", and it is not a usable HOST[:PORT]");
  }
  sockaddr_in resolved {};
  std::string why;
  // OpenHost resolves the name again, but checking here lets the error mention the failed
  // discovery as well, and keeps the "trying" line from being printed for a name that leads
  // nowhere.
  if (!Resolve(address->host, resolved, why)) {
    throw ToolError(kExitServer, notFound + ", and the name does not resolve (" + why + ")");
  }
  std::fprintf(stderr, "tavonet: %s; trying %s:80\n", notFound.c_str(), address->host.c_str());
  return OpenHost(address->host, address->port);
}

void Session::Login(OpenedServer& server, const Credentials& credentials) {
  RemoteServer& remote = *server.server;
  const int result = remote.Login(credentials.User().c_str(), credentials.Password().c_str());
  // Being logged in already counts as success, so a repeated Login on the same server does no
  // harm. server.server must not be null here.
  if (result == kLoginDone || result == kLoginAlready) return;
  throw ToolError(kExitLogin, "login as " + Printable(credentials.UserUtf8()) + " on " +
                                  server.label + " failed: " + LoginFailureWords(remote, result))
      .WithResult(result)
      .WithErrorCode(remote.GetLastError());
}

bool Session::FoundBusy(const RemoteServer& server) { return server.GetLastError() == kCodeBusy; }

std::string Session::LoginFailureWords(const RemoteServer& remote, int result) const {
  const uint32_t code = remote.GetLastError();
  // From here on the result is kLoginFailed, which covers several causes; the tests below go from
  // the most specific to the least.
  if (result != kLoginFailed) return LoginResultWords(result) + LastErrorSuffix(remote);
  // Tested before ServerAnswer, which would otherwise report the bare status line whenever the
  // busy reply had a status of 300 or more.
  if (code == kCodeBusy) return "the server is busy, try later (burn right 5)";
  if (const std::string answer = ServerAnswer(remote); !answer.empty()) return answer;
  if (code != 0) return "the request failed" + LastErrorSuffix(remote);
  // Reached when there is neither a refusing reply, a time-out nor an error code, which leaves the
  // credentials as the cause.
  return "the server refused the user name or password";
}

std::string Session::LastReplyLine(const RemoteServer& server) {
  const char* reason = nullptr;
  const int status = server.GetLastReplyStatus(&reason);
  // The reason phrase is optional: status 413 without one gives "413", with no trailing space.
  if (status <= 0) return "";
  std::string line = std::to_string(status);
  if (reason != nullptr && *reason != '\0') line += std::string(" ") + reason;
  return line;
}

std::string Session::ServerAnswer(const RemoteServer& server) {
  const int status = server.GetLastReplyStatus(nullptr);
  // Compared before the range test below, which would turn a time-out value under 300 into "no
  // answer".
  if (status == kReplyTimedOut) return "no reply within " + std::to_string(kReplySeconds) + " s";
  if (status < 300) return "";
  return "the server answered " + LastReplyLine(server);
}

std::string Session::LastError(const RemoteServer& server) const {
  const std::string answer = ServerAnswer(server);
  // For example, a 413 with code 0 gives "the server answered 413 ..." alone; a 200 with another
  // error code has no answer text, so the message and code stand alone; a 413 with such a code
  // gives both, joined by a colon.
  const uint32_t code = server.GetLastError();
  // A refusal or a challenge is what the answer already says, and a time-out says itself; any
  // other error row is said as well, after the answer that came with it.
  const bool said = code == 0 || code == kCodeBusy || code == kCodeAuthenticationRequested ||
                    server.GetLastReplyStatus(nullptr) == kReplyTimedOut;
  if (!answer.empty() && said) return answer;
  if (code == 0) return "";
  const std::string error = library_->ErrorMessage(code) + " (code " + ErrorCodeText(code) + ")";
  return answer.empty() ? error : answer + ": " + error;
}

// Lets callers append the result unconditionally: no stray colon is left when there is no error.
std::string Session::LastErrorSuffix(const RemoteServer& server) const {
  const std::string text = LastError(server);
  return text.empty() ? "" : ": " + text;
}

}  // namespace tavonet::tool
