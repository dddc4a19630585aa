// SPDX-License-Identifier: MIT
// tavonet-sim: a reference burn server for the TavoNET client library. Parses the command
// line, opens the HTTP listener and the discovery responder, prints where they listen and
// serves until SIGINT or SIGTERM; SIGUSR1 restarts its job list in place.
#include <ace/Init_ACE.h>

#include <sys/stat.h>

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <exception>

#include "connection_handler.h"
#include "discovery_responder.h"
#include "http_server.h"
#include "sim_config.h"
#include "sim_log.h"

namespace {

// Turns the configuration into a running server. The signal handlers set these two flags, which
// Serve passes to the HTTP server through the context; the discovery thread gets the stop flag as
// well. main installs the handlers before Serve creates any listener or thread, and Serve then
// blocks in the HTTP loop until a stop is requested.
std::atomic<bool> stopping{false};
std::atomic<bool> restartRequested{false};

// The handlers do no more than store to an atomic, since little else is allowed inside a signal
// handler; the real work is left to the serving loop.
extern "C" void OnStopSignal(int) { stopping.store(true); }
extern "C" void OnRestartSignal(int) { restartRequested.store(true); }

// Makes folder and its missing parents (mode 0700); "" when it is there, else why not.
std::string MakeFolders(const std::string& folder) {
  // Starts at 1 to step over a leading slash. For "/srv/spool" it makes "/srv", then the whole
  // path once find returns npos.
  for (size_t at = folder.find('/', 1);; at = folder.find('/', at + 1)) {
    const std::string part = folder.substr(0, at);
    if (!part.empty() && ::mkdir(part.c_str(), 0700) != 0 && errno != EEXIST) {
      return "cannot make the spool folder " + part + ": " + std::strerror(errno);
    }
    if (at == std::string::npos) break;
  }
  struct stat st {};
  // mkdir gives EEXIST for a plain file too, so the final path is checked to be a folder. stat
  // follows links, so a link to a folder passes.
  if (::stat(folder.c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) {
    return "the spool " + folder + " is not a folder";
  }
  return "";
}

int Serve(tavonet::sim::Config& config) {
  using namespace tavonet::sim;
  if (!config.spool.empty()) {
    const std::string why = MakeFolders(config.spool);
    if (!why.empty()) {
      std::fprintf(stderr, "tavonet-sim: %s\n", why.c_str());
      return 1;
    }
  }
  UserTable users;
  for (const User& user : config.users) users.Add(user);
  JobStore jobs(config.spool, config.firstJobId, std::chrono::milliseconds(config.jobStepMs),
                config.failJobs, config.foreignJobs);
  NonceStore nonces;
  RequestCounts counts;
  ServerContext context{config, users, jobs, nonces, counts, stopping, restartRequested};

  // Declared after the stores and the context it refers to, so it is destroyed before them.
  HttpServer http(context);
  std::string error;
  if (!http.Open(config.bindAddress, config.port, error)) {
    std::fprintf(stderr, "tavonet-sim: %s\n", error.c_str());
    return 1;
  }
  DiscoveryResponder discovery;
  // The address is set only if Open succeeded, and either failure leaves its reason in error.
  if (config.discovery && (!discovery.Open(config.discoveryBind, config.discoveryPort, error) ||
                           !discovery.SetHttpAddress(config.bindAddress, error))) {
    std::fprintf(stderr, "tavonet-sim: %s\n", error.c_str());
    return 1;
  }
  // Printed once the sockets are open, so the ports are the real ones even when port 0 was
  // configured. The flush below matters when stdout is a pipe, where the line would otherwise sit
  // in the buffer.
  std::printf("tavonet-sim http=%s:%u discovery=%s\n", config.bindAddress.c_str(), http.Port(),
              config.discovery ? std::to_string(discovery.Port()).c_str() : "off");
  std::fflush(stdout);
  LogLine("tavonet-sim: " + std::to_string(users.Size()) + " users, spool " +
          (config.spool.empty() ? std::string("off (hash only)") : Printable(config.spool)) +
          (config.strictNonces ? ", strict nonces" : ""));
  if (config.discovery) {
    // A configured reply replaces the built one entirely, including the HTTP port.
    std::string reply = config.discoveryReply.empty()
                            ? DiscoveryReplyText(http.Port(), config.serverNumber, config.serverFlag)
                            : config.discoveryReply;
    discovery.Start(reply, stopping);
  }
  http.Run();
  discovery.Join();
  LogLine("tavonet-sim: stopped");
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  tavonet::sim::Config config;
  int code = tavonet::sim::ParseCommandLine(argc, argv, config);
  // A negative code means carry on; zero or more is the exit status.
  if (code >= 0) return code;

  // Zeroed flags leave SA_RESTART off, so a signal can interrupt a blocking call with EINTR.
  struct sigaction action {};
  action.sa_handler = OnStopSignal;
  sigemptyset(&action.sa_mask);
  sigaction(SIGINT, &action, nullptr);
  sigaction(SIGTERM, &action, nullptr);
  action.sa_handler = OnRestartSignal;
  sigaction(SIGUSR1, &action, nullptr);
  // Without this, writing to a connection the client has closed would kill the process instead of
  // returning an error.
  std::signal(SIGPIPE, SIG_IGN);

  ACE::init();
  // Catching here lets ACE::fini run after a failure, by which time Serve's objects are already
  // destroyed.
  try {
    code = Serve(config);
  } catch (const std::exception& e) {
    std::fprintf(stderr, "tavonet-sim: %s\n", e.what());
    code = 1;
  }
  ACE::fini();
  return code;
}
