// SPDX-License-Identifier: MIT
// The libmicrohttpd glue of the status page: options, the request callback and the replies.
#include "statuspage/status_server.h"

#include <microhttpd.h>
#include <strings.h>
#include <sys/socket.h>

#include <cstdarg>
#include <string>
#include <vector>

namespace tavonet::statuspage {
namespace {

// Runs the status page on libmicrohttpd's own thread, carrying requests to StatusRoutes and
// replies back. Start checks the address rule, starts the daemon and learns the port; Stop ends
// it, and the destructor calls Stop. The daemon calls Glue with the server as its argument:
// Connection when a socket opens or closes, Respond for a request, Completed when it ends. All
// three report to book_ under bookMutex_, and book_ names the sockets to give up when a new one
// opens.
void DropLog(void*, const char*, va_list) {}

const char* Header(MHD_Connection* connection, const char* name) {
  return MHD_lookup_connection_value(connection, MHD_HEADER_KIND, name);
}

// Called once per header field, so repeated Content-Length fields are all collected, where a plain
// lookup would give a single one. MHD_YES keeps the walk going.
MHD_Result CollectContentLength(void* lengths, MHD_ValueKind, const char* name, const char* value) {
  if (name != nullptr && strcasecmp(name, MHD_HTTP_HEADER_CONTENT_LENGTH) == 0)
    static_cast<std::vector<std::string>*>(lengths)->push_back(value != nullptr ? value : "");
  return MHD_YES;
}

}  // namespace

struct StatusServer::Glue {
  static MHD_Result Respond(void* cls, MHD_Connection* connection, const char* url,
                            const char* method, const char*, const char*, size_t*, void**) {
    auto& server = *static_cast<StatusServer*>(cls);
    {
      // The lock covers only the bookkeeping, not the answer, which may wait for the document
      // provider.
      std::lock_guard<std::mutex> lock(server.bookMutex_);
      server.book_.RequestBegan(connection);
    }
    Request request;
    request.method = method;
    request.path = url;
    // These pointers belong to the connection and stay valid until the request ends, so Request
    // needs no copies.
    request.host = Header(connection, MHD_HTTP_HEADER_HOST);
    request.authorization = Header(connection, MHD_HTTP_HEADER_AUTHORIZATION);
    request.cookie = Header(connection, MHD_HTTP_HEADER_COOKIE);
    request.code = MHD_lookup_connection_value(connection, MHD_GET_ARGUMENT_KIND, "code");
    MHD_get_connection_values(connection, MHD_HEADER_KIND, &CollectContentLength,
                              &request.contentLengths);
    Reply reply;
    // An exception must not pass through the library's C code, so any becomes a plain 500.
    try {
      reply = server.routes_.Answer(request);
    } catch (...) {
      reply = Reply{500, "text/plain; charset=utf-8", "the status page failed\n", {}};
    }
    // reply is local and the library may send the body after this function returns, hence the
    // copy.
    MHD_Response* response =
        MHD_create_response_from_buffer(reply.body.size(), reply.body.data(), MHD_RESPMEM_MUST_COPY);
    if (response == nullptr) return MHD_NO;
    MHD_add_response_header(response, MHD_HTTP_HEADER_CONTENT_TYPE, reply.contentType.c_str());
    for (const auto& [name, value] : reply.headers)
      MHD_add_response_header(response, name.c_str(), value.c_str());
    const MHD_Result queued =
        MHD_queue_response(connection, static_cast<unsigned>(reply.status), response);
    // Gives up this function's reference; a queued response is kept by the library until it is
    // sent.
    MHD_destroy_response(response);
    return queued;
  }

  static void Completed(void* cls, MHD_Connection* connection, void**, MHD_RequestTerminationCode) {
    auto& server = *static_cast<StatusServer*>(cls);
    std::lock_guard<std::mutex> lock(server.bookMutex_);
    server.book_.RequestEnded(connection);
  }

  // Runs on the server's thread, before libmicrohttpd closes a socket: a socket shut down here
  // is still the connection's own.
  static void Connection(void* cls, MHD_Connection* connection, void**,
                         MHD_ConnectionNotificationCode code) {
    auto& server = *static_cast<StatusServer*>(cls);
    std::lock_guard<std::mutex> lock(server.bookMutex_);
    if (code == MHD_CONNECTION_NOTIFY_CLOSED) {
      server.book_.Closed(connection);
      return;
    }
    const MHD_ConnectionInfo* info =
        MHD_get_connection_info(connection, MHD_CONNECTION_INFO_CONNECTION_FD);
    if (info == nullptr) return;
    // Given up: the server reads the end and closes it on its next round.
    for (const int fd : server.book_.Opened(connection, info->connect_fd)) ::shutdown(fd, SHUT_RDWR);
  }
};

// routes_ keeps a reference to guard_, so guard_ has to live as long as routes_ does.
StatusServer::StatusServer(const ListenAddress& address, DocumentProvider provider,
                           const std::string& token, ServerLimits limits)
    : address_(address),
      limits_(limits),
      guard_(token.empty() ? AccessGuard() : AccessGuard(token)),
      routes_(std::move(provider), guard_),
      book_(limits.keep) {}

StatusServer::~StatusServer() { Stop(); }

std::string StatusServer::Start() {
  // A second Start while serving changes nothing and reports success.
  if (daemon_ != nullptr) return "";
  if (!address_.loopback && !guard_.RequiresToken())
    return "the status page on " + address_.host +
           " (not a loopback address) needs a token file (--status-token-file)";
  unsigned flags = MHD_USE_AUTO_INTERNAL_THREAD | MHD_USE_ERROR_LOG;
  if (address_.ipv6) flags |= MHD_USE_IPv6;
  // The options are read as C varargs, so each value must have exactly the type expected, hence
  // the size_t cast and 64u. The daemon keeps this as the callbacks' argument, so the object must
  // stay in place until Stop.
  daemon_ = MHD_start_daemon(
      flags, static_cast<uint16_t>(address_.port), nullptr, nullptr, &Glue::Respond, this,
      MHD_OPTION_SOCK_ADDR, reinterpret_cast<const sockaddr*>(&address_.address),
      MHD_OPTION_CONNECTION_LIMIT, limits_.connections,
      MHD_OPTION_PER_IP_CONNECTION_LIMIT, limits_.perAddress,
      MHD_OPTION_CONNECTION_TIMEOUT, limits_.idleSeconds,
      MHD_OPTION_NOTIFY_COMPLETED, &Glue::Completed, this,
      MHD_OPTION_NOTIFY_CONNECTION, &Glue::Connection, this,
      MHD_OPTION_CONNECTION_MEMORY_LIMIT, static_cast<size_t>(32 * 1024),
      MHD_OPTION_LISTEN_BACKLOG_SIZE, 64u,
      MHD_OPTION_EXTERNAL_LOGGER, &DropLog, nullptr,
      MHD_OPTION_END);
  if (daemon_ == nullptr)
    return "cannot serve the status page on " + address_.host + ":" +
           std::to_string(address_.port) + " (address in use or not on this machine)";
  // With port 0 the kernel has picked one, and PageUrl needs the real number.
  const MHD_DaemonInfo* info = MHD_get_daemon_info(daemon_, MHD_DAEMON_INFO_BIND_PORT);
  port_ = info != nullptr ? info->port : address_.port;
  return "";
}

void StatusServer::Stop() {
  if (daemon_ == nullptr) return;
  // Waits for the daemon's thread to finish, so no callback touches the members afterwards.
  MHD_stop_daemon(daemon_);
  daemon_ = nullptr;
}

std::string StatusServer::PageUrl() const {
  // An IPv6 host goes in brackets, or its colons would run into the port's.
  const std::string host = address_.ipv6 ? "[" + address_.host + "]" : address_.host;
  return "http://" + host + ":" + std::to_string(port_) + "/";
}

std::string StatusServer::SignInUrl() const {
  const std::string code = guard_.OneTimeCode();
  return code.empty() ? "" : PageUrl() + "login?code=" + code;
}

}  // namespace tavonet::statuspage
