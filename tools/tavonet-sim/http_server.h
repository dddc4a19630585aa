// SPDX-License-Identifier: MIT
// The simulator's HTTP listener: an ACE acceptor with one thread per connection and a list of
// the live connections, so that a stop closes every one of them.
#ifndef TAVONET_SIM_HTTP_SERVER_H
#define TAVONET_SIM_HTTP_SERVER_H

#include <ace/SOCK_Acceptor.h>
#include <ace/SOCK_Stream.h>

#include <atomic>
#include <list>
#include <memory>
#include <mutex>
#include <string>
#include <thread>

#include "connection_handler.h"

namespace tavonet::sim {

class HttpServer {
 public:
  // Connections the kernel completes and queues while the listener is busy.
  static constexpr int kListenBacklog = 1024;

  explicit HttpServer(ServerContext& context);
  ~HttpServer();
  HttpServer(const HttpServer&) = delete;
  HttpServer& operator=(const HttpServer&) = delete;

  // Listens on address:port (port 0: a free port). False with `error` set when that fails.
  bool Open(const std::string& address, unsigned port, std::string& error);
  // The port actually listened on.
  unsigned Port() const { return port_; }

  // Accepts and serves connections until the context's stop flag is set (checked every
  // 100 ms, as is the restart flag, which restarts the job store); then shuts every live
  // connection down and waits for its thread.
  void Run();

 private:
  struct Live {
    ACE_SOCK_Stream stream;
    std::mutex lock;  // guards closing the stream against a stop from the accepting thread
    bool closed = false;
    std::atomic<bool> finished{false};
    std::thread thread;
  };
  static void Close(Live& live, bool reset);
  void Reap(bool all);

  ServerContext& context_;
  ACE_SOCK_Acceptor acceptor_;
  unsigned port_ = 0;
  std::list<std::shared_ptr<Live>> live_;
};

}  // namespace tavonet::sim

#endif  // TAVONET_SIM_HTTP_SERVER_H
