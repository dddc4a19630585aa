// SPDX-License-Identifier: MIT
// ScriptedHttpPeer: an HTTP/1.1 peer on 127.0.0.1 that answers each request with the reply the
// test set for its target and records what was asked (head, decoded chunked body, chunk sizes,
// body digest). One thread per connection; every wait is bounded. Uses none of the library.
#ifndef TAVONET_TESTS_SUPPORT_SCRIPTED_HTTP_PEER_H
#define TAVONET_TESTS_SUPPORT_SCRIPTED_HTTP_PEER_H

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <utility>
#include <vector>

namespace tavonet::testing {

// What the peer does with one request.
struct PeerReply {
  enum class Action {
    kAnswer,       // read the whole request (chunked body included), then send text and close
    kClose,        // read the whole request, then close without a reply
    kResetInBody,  // reset the connection once resetAfter body bytes arrived
    kStall,        // read the whole request, then send nothing until the peer stops
  };
  Action action = Action::kAnswer;
  std::string text;         // the reply bytes, sent as they are
  uint64_t resetAfter = 0;  // kResetInBody: body bytes to take first
  uint64_t sendRate = 0;    // > 0: the text goes out steadily at this many bytes per second
  bool holdOpen = false;    // kAnswer: stay silent after the text until the peer stops

  // "HTTP/1.1 <status>\r\n" + headers (each ended by CRLF) + "Content-Length: <n>\r\n\r\n" + body.
  static PeerReply Http(const std::string& status, const std::string& headers,
                        const std::string& body = std::string());
  static PeerReply Close();
  static PeerReply ResetInBody(uint64_t afterBytes);
  // kResetInBody after 0 bytes: a request without a body is answered by a reset.
  static PeerReply Reset() { return ResetInBody(0); }
  static PeerReply Stall();
};

struct RecordedRequest {
  std::string local;   // the dotted address the connection came in on
  std::string head;    // request line and header lines, blank line included
  std::string method;  // first token of the request line
  std::string target;  // second token
  bool chunked = false;
  bool bodyComplete = false;        // the last chunk and its CRLF arrived
  uint64_t bodyBytes = 0;           // decoded body bytes received
  std::string body;                 // the first bodyCap decoded bytes
  std::vector<uint64_t> chunkSizes; // sizes of the first 4096 chunks (last chunk included)
  std::string bodyMd5;              // lower-case hex MD5 of the whole decoded body (OpenSSL)
};

class ScriptedHttpPeer {
 public:
  // Listens on 127.0.0.1 at a free port. Unmatched requests get "404 Not Found".
  ScriptedHttpPeer();
  // Also listens on secondAddress (another loopback address) at the same port; ok() is false
  // when that port is taken there.
  explicit ScriptedHttpPeer(const char* secondAddress);
  // Stops accepting, ends every connection and joins the threads (bounded: each wait is).
  ~ScriptedHttpPeer();
  ScriptedHttpPeer(const ScriptedHttpPeer&) = delete;
  ScriptedHttpPeer& operator=(const ScriptedHttpPeer&) = delete;

  int port() const { return port_; }
  bool ok() const { return listenFd_ >= 0 && (secondFd_ >= 0 || !wantSecond_); }

  // The standing reply for requests whose target contains match; the rule set last wins.
  void On(const std::string& match, PeerReply reply);
  // A one-time reply for the next request whose target contains match, taken before On rules.
  void Once(const std::string& match, PeerReply reply);
  // Decoded body bytes kept per request (default 1 MiB); the rest are only counted and digested.
  void SetBodyCap(size_t cap);
  // Connections accepted from now on take what the client sends at this steady rate (bytes per
  // second; 0: as fast as it comes) through a small receive buffer, as a slow link does.
  void SetReadRate(uint64_t bytesPerSecond);

  std::vector<RecordedRequest> Requests() const;
  size_t RequestCount() const;
  // Requests whose target contains match.
  size_t CountMatching(const std::string& match) const;
  void ClearRequests();
  // Waits up to seconds until count requests have been recorded with their bodies done.
  bool WaitForRequests(size_t count, double seconds) const;

 private:
  void AcceptLoop();
  void Serve(int fd);
  PeerReply Choose(const std::string& target);

  int listenFd_ = -1;
  int secondFd_ = -1;
  bool wantSecond_ = false;
  int port_ = 0;
  std::atomic<bool> stop_{false};
  std::thread acceptThread_;
  mutable std::mutex lock_;
  std::vector<std::thread> connections_;
  std::vector<std::pair<std::string, PeerReply>> rules_;
  std::deque<std::pair<std::string, PeerReply>> once_;
  std::vector<std::shared_ptr<RecordedRequest>> requests_;
  std::atomic<size_t> done_{0};
  size_t bodyCap_ = 1 << 20;
  uint64_t readRate_ = 0;
};

}  // namespace tavonet::testing

#endif  // TAVONET_TESTS_SUPPORT_SCRIPTED_HTTP_PEER_H
