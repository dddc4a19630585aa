// SPDX-License-Identifier: MIT
// ScriptedHttpPeer: a small HTTP peer on 127.0.0.1 for tests of opening servers. It answers each
// request with the scripted reply of the first route whose text occurs in the request target.
#ifndef TAVONET_TESTS_PLUGIN_HTTP_PEER_H
#define TAVONET_TESTS_PLUGIN_HTTP_PEER_H

#include <atomic>
#include <cstdint>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace tavonet::testing {

class ScriptedHttpPeer {
 public:
  struct Route {
    std::string targetPart;  // matched anywhere in the request target
    std::string reply;       // the whole reply, sent as is, then the connection is closed
  };

  // Listens on 127.0.0.1 on a free port. A request no route matches gets a 404. After
  // `connectionLimit` connections (0: no limit) the listening socket is closed, so later
  // connects are refused. Every read waits at most 2 s; stops when destroyed.
  explicit ScriptedHttpPeer(std::vector<Route> routes, int connectionLimit = 0);
  ~ScriptedHttpPeer();
  ScriptedHttpPeer(const ScriptedHttpPeer&) = delete;
  ScriptedHttpPeer& operator=(const ScriptedHttpPeer&) = delete;

  bool ok() const { return ok_; }
  uint16_t port() const { return port_; }
  int connections() const { return connections_; }
  // The request lines seen ("GET /x HTTP/1.1"), in order.
  std::vector<std::string> requestLines() const;

  // A reply "HTTP/1.1 <status>" with the given extra header lines (each ending in CRLF) and
  // body, a Content-Length and "Connection: close".
  static std::string Reply(const std::string& status, const std::string& headers,
                           const std::string& body);

 private:
  void Loop();
  void Serve(int fd);

  std::vector<Route> routes_;
  int connectionLimit_;
  int listenFd_ = -1;
  uint16_t port_ = 0;
  bool ok_ = false;
  std::atomic<bool> stop_{false};
  std::atomic<int> connections_{0};
  mutable std::mutex lock_;
  std::vector<std::string> requestLines_;
  std::thread thread_;
};

}  // namespace tavonet::testing

#endif  // TAVONET_TESTS_PLUGIN_HTTP_PEER_H
