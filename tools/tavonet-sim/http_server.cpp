// SPDX-License-Identifier: MIT
// The simulator's HTTP listener and its connection threads.
#include "http_server.h"

#include <ace/INET_Addr.h>
#include <ace/OS_NS_sys_socket.h>
#include <ace/Time_Value.h>

#include <sys/socket.h>

#include <cerrno>
#include <cstring>

#include "sim_log.h"

namespace tavonet::sim {

// Accepts connections and gives each a thread running a ConnectionHandler. Run polls the stop and
// restart flags between accepts and keeps a Live record per connection, shared with its thread.
// The thread closes its own socket through Close and marks itself finished; Reap joins such
// threads and, on stopping, wakes the others first.
HttpServer::HttpServer(ServerContext& context) : context_(context) {}

HttpServer::~HttpServer() {
  Reap(true);
  acceptor_.close();
}

bool HttpServer::Open(const std::string& address, unsigned port, std::string& error) {
  ACE_INET_Addr local;
  if (local.set(static_cast<u_short>(port), address.c_str(), 1, AF_INET) == -1) {
    error = "bad listen address " + address;
    return false;
  }
  // A backlog that absorbs a burst of clients (the kernel caps it at net.core.somaxconn).
  if (acceptor_.open(local, 1, AF_INET, kListenBacklog) == -1) {
    error = "cannot listen on " + address + ":" + std::to_string(port) + ": " + std::strerror(errno);
    return false;
  }
  ACE_INET_Addr bound;
  acceptor_.get_local_addr(bound);
  port_ = bound.get_port_number();
  return true;
}

void HttpServer::Close(Live& live, bool reset) {
  // The lock keeps Reap from shutting down a handle that is being closed here, whose number the
  // system could already have given to another socket.
  std::lock_guard<std::mutex> guard(live.lock);
  if (live.closed) return;
  if (reset) {
    // Lingering switched on with a time of 0 makes close send a TCP reset instead of the normal
    // ending.
    linger option{1, 0};
    live.stream.set_option(SOL_SOCKET, SO_LINGER, &option, sizeof option);
  }
  live.stream.close();
  live.closed = true;
}

void HttpServer::Reap(bool all) {
  if (all) {
    // Shuts all sockets down before joining any thread, so that blocked reads and writes return
    // and the connections end side by side. The handles stay open for their threads to close. The
    // lock is released before the join, because the thread's own Close needs it.
    for (const std::shared_ptr<Live>& live : live_) {
      std::lock_guard<std::mutex> guard(live->lock);
      if (!live->closed) ACE_OS::shutdown(live->stream.get_handle(), SHUT_RDWR);
    }
  }
  for (auto it = live_.begin(); it != live_.end();) {
    if (all || (*it)->finished.load()) {
      if ((*it)->thread.joinable()) (*it)->thread.join();
      it = live_.erase(it);
    } else {
      ++it;
    }
  }
}

void HttpServer::Run() {
  while (!context_.stopping.load()) {
    // exchange reads and clears the flag in one step, so a request arriving during the restart is
    // kept for the next round.
    if (context_.restartRequested.exchange(false)) {
      context_.jobs.Restart();
      LogLine("tavonet-sim: restarted in place: jobs forgotten, ids from " +
              std::to_string(context_.config.firstJobId) + " again");
    }
    ACE_SOCK_Stream stream;
    ACE_INET_Addr remote;
    ACE_Time_Value wait(0, 100000);
    int accepted = acceptor_.accept(stream, &remote, &wait, false);
    // Runs before the limit is tested, so finished connections do not count towards it, and also
    // after an accept that timed out.
    Reap(false);
    if (accepted == -1) continue;
    char host[64] = "?";
    remote.get_host_addr(host, sizeof host);
    const std::string peer = std::string(host) + ":" + std::to_string(remote.get_port_number());
    if (live_.size() >= static_cast<std::size_t>(context_.config.maxConnections)) {
      const std::string busy = ConnectionHandler::BusyReply();
      // This send runs on the accepting thread, so the limit of one second keeps a slow client
      // from holding up the others.
      ACE_Time_Value sendWait(1, 0);
      stream.send_n(busy.data(), busy.size(), &sendWait);
      stream.close();
      LogLine(peer + " - -> 503 more than --max-connections connections");
      continue;
    }
    auto live = std::make_shared<Live>();
    live->stream.set_handle(stream.get_handle());
    stream.set_handle(ACE_INVALID_HANDLE);
    ServerContext& context = context_;
    // The copied shared_ptr keeps the record alive for as long as the thread runs.
    live->thread = std::thread([live, peer, &context] {
      ConnectionHandler handler(context, live->stream, peer, [&](bool reset) { Close(*live, reset); });
      handler.Run();
      Close(*live, false);
      // Set last, so that Reap's join on a finished thread has next to nothing to wait for.
      live->finished.store(true);
    });
    live_.push_back(live);
  }
  Reap(true);
}

}  // namespace tavonet::sim
