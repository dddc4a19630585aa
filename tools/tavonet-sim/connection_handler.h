// SPDX-License-Identifier: MIT
// One HTTP connection of the simulator: reads requests with the simulator's own parser, routes
// them to the burn server's resources, injects the configured faults and writes the replies.
#ifndef TAVONET_SIM_CONNECTION_HANDLER_H
#define TAVONET_SIM_CONNECTION_HANDLER_H

#include <ace/SOCK_Stream.h>

#include <array>
#include <atomic>
#include <cstdint>
#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "digest_verifier.h"
#include "job_store.h"
#include "request_parser.h"
#include "sim_config.h"
#include "user_table.h"

namespace tavonet::sim {

// Counts over all connections of one server, for the faults that hold a number of times.
struct RequestCounts {
  std::array<std::atomic<std::int64_t>, kResourceCount> requests{};  // per resource
  std::atomic<int> busyLogins{0};  // logins answered "server busy" by --busy-logins
};

// What every connection of one server shares; all members outlive the connections.
struct ServerContext {
  const Config& config;
  UserTable& users;
  JobStore& jobs;
  NonceStore& nonces;
  RequestCounts& counts;
  const std::atomic<bool>& stopping;
  std::atomic<bool>& restartRequested;  // set by SIGUSR1; the listener restarts the job store
};

class ConnectionHandler {
 public:
  // Closes the connection at once, with a TCP reset when `reset` is true.
  using Closer = std::function<void(bool reset)>;
  // `stream` stays owned by the caller; the handler ends it only through `closer`, so that the
  // caller may shut it down from another thread to stop.
  ConnectionHandler(ServerContext& context, ACE_SOCK_Stream& stream, std::string peer, Closer closer);

  // Serves requests until the peer closes, a request fails, a fault ends the connection, an
  // I/O time-out passes or the server stops. Never throws.
  void Run();

  // The reply to a connection beyond --max-connections.
  static std::string BusyReply();

 private:
  struct Reply {
    int code = 200;
    std::vector<std::pair<std::string, std::string>> headers;
    std::string body;
    std::string contentType = "text/html";
    std::string detail;          // for the log line
    std::string challengeRealm;  // not empty: add a Digest challenge for this realm
  };
  enum class BodyOutcome { kOk, kMalformed, kTooLarge, kPeerGone, kTimeout, kFault, kWriteFailed };
  enum class Fill { kData, kClosed, kTimeout };

  bool ServeOne();
  static int StatusFor(BodyOutcome outcome);  // the status for a body not read to its end
  Fill Receive();
  // Sends the interim "100 Continue" when the request still waits for it; false when it could
  // not be sent.
  bool SendContinue();
  // True when a refused request is answered without reading its body, and the connection then
  // ends: the client waits for 100 Continue, or no body byte came within the I/O time-out
  // (curl's Digest probe of a chunked upload sends the head alone). The client sends its body
  // right behind the head, so its refusals still come after the whole body.
  bool RefuseBeforeBody(const Request& request);
  BodyOutcome ReadBody(const Request& request, const ResourceFaults* faults, SpoolUpload* upload,
                       std::string& why);
  // The faults for this request of `resource`: the configured ones while --times allows.
  const ResourceFaults* FaultsFor(Resource resource);
  void HandleGet(const Request& request, Resource resource, const ResourceFaults& faults, Reply& reply);
  bool HandlePut(const Request& request, Resource resource, const ResourceFaults& faults, Reply& reply);
  void AddStatusHeaders(Reply& reply);
  // Writes the reply (applying delay and split faults); false when it could not be sent.
  bool Send(const Request* request, Reply& reply, const ResourceFaults* faults, bool close);
  void Log(const Request* request, const Reply& reply);
  bool Pause(int milliseconds);
  void Abort(bool reset);
  void LingeringClose();
  bool Omitted(const char* name) const;

  ServerContext& context_;
  ACE_SOCK_Stream& stream_;
  std::string peer_;
  Closer closer_;
  std::string buffer_;  // received bytes not yet consumed
  bool closed_ = false;
  bool continueOwed_ = false;  // the request asked for 100-continue and has had no answer yet
};

}  // namespace tavonet::sim

#endif  // TAVONET_SIM_CONNECTION_HANDLER_H
