// SPDX-License-Identifier: MIT
// ScriptedHttpPeer: accept loop, per-connection request reader (chunked decoding), replies.
#include "scripted_http_peer.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <openssl/evp.h>

#include <algorithm>
#include <cctype>
#include <chrono>
#include <cstdio>
#include <cstring>

namespace tavonet::testing {

namespace {

constexpr size_t kMaxHead = 64 * 1024;
constexpr size_t kMaxChunkRecords = 4096;
constexpr int kIdleMs = 5000;  // longest silence tolerated from the client
constexpr int kPaceMs = 20;    // the step of a steady rate
constexpr int kSlowReceiveBuffer = 16 * 1024;

std::string Lower(std::string text) {
  for (char& c : text) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return text;
}

// Buffered reads from one socket; every wait ends after kIdleMs or when stop is set.
class Reader {
 public:
  // rate > 0: at most rate bytes per second are taken, in steps of kPaceMs.
  Reader(int fd, const std::atomic<bool>& stop, uint64_t rate = 0)
      : fd_(fd), stop_(stop), buffer_(64 * 1024), rate_(rate) {}

  size_t Available() const { return end_ - begin_; }
  const char* Data() const { return buffer_.data() + begin_; }
  void Consume(size_t n) { begin_ += n; }

  // Reads more bytes; false on close, error, silence or stop.
  bool Fill() {
    if (begin_ == end_) begin_ = end_ = 0;
    if (end_ == buffer_.size()) {
      if (begin_ == 0) return false;  // a line longer than the buffer
      std::memmove(buffer_.data(), buffer_.data() + begin_, end_ - begin_);
      end_ -= begin_;
      begin_ = 0;
    }
    for (int waited = 0; waited < kIdleMs && !stop_.load(); waited += 50) {
      pollfd p{fd_, POLLIN, 0};
      const int ready = ::poll(&p, 1, 50);
      if (ready < 0) return false;
      if (ready == 0) continue;
      size_t want = buffer_.size() - end_;
      if (rate_ > 0) {
        const size_t step = static_cast<size_t>(std::max<uint64_t>(1, rate_ * kPaceMs / 1000));
        want = std::min(want, step);
        std::this_thread::sleep_for(std::chrono::milliseconds(kPaceMs));
      }
      const ssize_t n = ::recv(fd_, buffer_.data() + end_, want, 0);
      if (n <= 0) return false;
      end_ += static_cast<size_t>(n);
      return true;
    }
    return false;
  }

  // One line up to CRLF (without it); false when none arrives.
  bool Line(std::string* line) {
    for (;;) {
      const char* start = Data();
      const char* found = static_cast<const char*>(
          memmem(start, Available(), "\r\n", 2));
      if (found != nullptr) {
        line->assign(start, static_cast<size_t>(found - start));
        Consume(static_cast<size_t>(found - start) + 2);
        return true;
      }
      if (!Fill()) return false;
    }
  }

 private:
  int fd_;
  const std::atomic<bool>& stop_;
  std::vector<char> buffer_;
  size_t begin_ = 0;
  size_t end_ = 0;
  uint64_t rate_;
};

class Md5 {
 public:
  Md5() : ctx_(EVP_MD_CTX_new()) { EVP_DigestInit_ex(ctx_, EVP_md5(), nullptr); }
  ~Md5() { EVP_MD_CTX_free(ctx_); }
  void Update(const char* data, size_t n) { EVP_DigestUpdate(ctx_, data, n); }
  std::string Hex() {
    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned int length = 0;
    EVP_DigestFinal_ex(ctx_, digest, &length);
    std::string hex;
    char two[3];
    for (unsigned int i = 0; i < length; ++i) {
      std::snprintf(two, sizeof two, "%02x", digest[i]);
      hex += two;
    }
    return hex;
  }

 private:
  EVP_MD_CTX* ctx_;
};

// Sends the bytes, at rate bytes per second in steps of kPaceMs when rate > 0.
void SendAll(int fd, const std::string& bytes, uint64_t rate, const std::atomic<bool>& stop) {
  const size_t step =
      rate > 0 ? static_cast<size_t>(std::max<uint64_t>(1, rate * kPaceMs / 1000)) : bytes.size();
  size_t sent = 0;
  while (sent < bytes.size() && !stop.load()) {
    const size_t piece = std::min(step, bytes.size() - sent);
    for (size_t done = 0; done < piece;) {
      const ssize_t n = ::send(fd, bytes.data() + sent + done, piece - done, MSG_NOSIGNAL);
      if (n <= 0) return;
      done += static_cast<size_t>(n);
    }
    sent += piece;
    if (rate > 0 && sent < bytes.size()) {
      std::this_thread::sleep_for(std::chrono::milliseconds(kPaceMs));
    }
  }
}

void ResetConnection(int fd) {
  linger hard{1, 0};
  ::setsockopt(fd, SOL_SOCKET, SO_LINGER, &hard, sizeof hard);
  ::close(fd);
}

}  // namespace

PeerReply PeerReply::Http(const std::string& status, const std::string& headers,
                          const std::string& body) {
  PeerReply reply;
  reply.text = "HTTP/1.1 " + status + "\r\n" + headers +
               "Content-Length: " + std::to_string(body.size()) + "\r\n\r\n" + body;
  return reply;
}

PeerReply PeerReply::Close() {
  PeerReply reply;
  reply.action = Action::kClose;
  return reply;
}

PeerReply PeerReply::ResetInBody(uint64_t afterBytes) {
  PeerReply reply;
  reply.action = Action::kResetInBody;
  reply.resetAfter = afterBytes;
  return reply;
}

PeerReply PeerReply::Stall() {
  PeerReply reply;
  reply.action = Action::kStall;
  return reply;
}

ScriptedHttpPeer::ScriptedHttpPeer() {
  listenFd_ = ::socket(AF_INET, SOCK_STREAM, 0);
  int on = 1;
  ::setsockopt(listenFd_, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  address.sin_port = 0;
  ::bind(listenFd_, reinterpret_cast<sockaddr*>(&address), sizeof address);
  ::listen(listenFd_, 64);
  socklen_t length = sizeof address;
  ::getsockname(listenFd_, reinterpret_cast<sockaddr*>(&address), &length);
  port_ = ntohs(address.sin_port);
  acceptThread_ = std::thread([this] { AcceptLoop(); });
}

ScriptedHttpPeer::ScriptedHttpPeer(const char* secondAddress) : ScriptedHttpPeer() {
  wantSecond_ = true;
  const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
  int on = 1;
  ::setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_port = htons(static_cast<uint16_t>(port_));
  if (fd < 0 || ::inet_pton(AF_INET, secondAddress, &address.sin_addr) != 1 ||
      ::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
      ::listen(fd, 64) != 0) {
    if (fd >= 0) ::close(fd);
    return;
  }
  std::lock_guard<std::mutex> guard(lock_);
  secondFd_ = fd;  // the accept loop takes it up on its next round
}

ScriptedHttpPeer::~ScriptedHttpPeer() {
  stop_.store(true);
  if (acceptThread_.joinable()) acceptThread_.join();
  std::vector<std::thread> threads;
  {
    std::lock_guard<std::mutex> guard(lock_);
    threads.swap(connections_);
  }
  for (std::thread& t : threads) t.join();
  ::close(listenFd_);
  if (secondFd_ >= 0) ::close(secondFd_);
}

void ScriptedHttpPeer::On(const std::string& match, PeerReply reply) {
  std::lock_guard<std::mutex> guard(lock_);
  rules_.emplace_back(match, std::move(reply));
}

void ScriptedHttpPeer::Once(const std::string& match, PeerReply reply) {
  std::lock_guard<std::mutex> guard(lock_);
  once_.emplace_back(match, std::move(reply));
}

void ScriptedHttpPeer::SetBodyCap(size_t cap) {
  std::lock_guard<std::mutex> guard(lock_);
  bodyCap_ = cap;
}

void ScriptedHttpPeer::SetReadRate(uint64_t bytesPerSecond) {
  std::lock_guard<std::mutex> guard(lock_);
  readRate_ = bytesPerSecond;
}

std::vector<RecordedRequest> ScriptedHttpPeer::Requests() const {
  std::lock_guard<std::mutex> guard(lock_);
  std::vector<RecordedRequest> copy;
  for (const auto& request : requests_) copy.push_back(*request);
  return copy;
}

size_t ScriptedHttpPeer::RequestCount() const {
  std::lock_guard<std::mutex> guard(lock_);
  return requests_.size();
}

size_t ScriptedHttpPeer::CountMatching(const std::string& match) const {
  std::lock_guard<std::mutex> guard(lock_);
  return static_cast<size_t>(std::count_if(
      requests_.begin(), requests_.end(),
      [&](const auto& r) { return r->target.find(match) != std::string::npos; }));
}

void ScriptedHttpPeer::ClearRequests() {
  std::lock_guard<std::mutex> guard(lock_);
  requests_.clear();
  done_.store(0);
}

bool ScriptedHttpPeer::WaitForRequests(size_t count, double seconds) const {
  const auto deadline = std::chrono::steady_clock::now() +
                        std::chrono::milliseconds(static_cast<int>(seconds * 1000));
  while (std::chrono::steady_clock::now() < deadline) {
    if (done_.load() >= count) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  return done_.load() >= count;
}

PeerReply ScriptedHttpPeer::Choose(const std::string& target) {
  std::lock_guard<std::mutex> guard(lock_);
  for (auto it = once_.begin(); it != once_.end(); ++it) {
    if (target.find(it->first) != std::string::npos) {
      PeerReply reply = std::move(it->second);
      once_.erase(it);
      return reply;
    }
  }
  for (auto it = rules_.rbegin(); it != rules_.rend(); ++it) {
    if (target.find(it->first) != std::string::npos) return it->second;
  }
  return PeerReply::Http("404 Not Found", "");
}

void ScriptedHttpPeer::AcceptLoop() {
  while (!stop_.load()) {
    pollfd p[2] = {{listenFd_, POLLIN, 0}, {-1, POLLIN, 0}};
    {
      std::lock_guard<std::mutex> guard(lock_);
      p[1].fd = secondFd_;
    }
    if (::poll(p, 2, 50) <= 0) continue;
    for (const pollfd& listener : p) {
      if (listener.fd < 0 || (listener.revents & POLLIN) == 0) continue;
      const int fd = ::accept(listener.fd, nullptr, nullptr);
      if (fd < 0) continue;
      std::lock_guard<std::mutex> guard(lock_);
      if (readRate_ > 0) {
        // A small window: what the client sends waits in its own buffer, not in this one.
        const int size = kSlowReceiveBuffer;
        ::setsockopt(fd, SOL_SOCKET, SO_RCVBUF, &size, sizeof size);
      }
      connections_.emplace_back([this, fd] { Serve(fd); });
    }
  }
}

void ScriptedHttpPeer::Serve(int fd) {
  uint64_t rate;
  {
    std::lock_guard<std::mutex> guard(lock_);
    rate = readRate_;
  }
  Reader reader(fd, stop_, rate);
  auto request = std::make_shared<RecordedRequest>();
  sockaddr_in local{};
  socklen_t localLength = sizeof local;
  char dotted[INET_ADDRSTRLEN] = "";
  if (::getsockname(fd, reinterpret_cast<sockaddr*>(&local), &localLength) == 0) {
    ::inet_ntop(AF_INET, &local.sin_addr, dotted, sizeof dotted);
  }
  request->local = dotted;
  size_t cap;
  {
    std::lock_guard<std::mutex> guard(lock_);
    cap = bodyCap_;
  }
  // The head: up to the blank line.
  for (;;) {
    const char* end = static_cast<const char*>(memmem(reader.Data(), reader.Available(),
                                                      "\r\n\r\n", 4));
    if (end != nullptr) {
      const size_t n = static_cast<size_t>(end - reader.Data()) + 4;
      request->head.assign(reader.Data(), n);
      reader.Consume(n);
      break;
    }
    if (reader.Available() > kMaxHead || !reader.Fill()) {
      ::close(fd);
      return;
    }
  }
  const size_t space1 = request->head.find(' ');
  const size_t space2 = request->head.find(' ', space1 + 1);
  request->method = request->head.substr(0, space1);
  if (space1 != std::string::npos && space2 != std::string::npos) {
    request->target = request->head.substr(space1 + 1, space2 - space1 - 1);
  }
  const std::string lowerHead = Lower(request->head);
  request->chunked = lowerHead.find("\r\ntransfer-encoding: chunked\r\n") != std::string::npos;
  // The record is published now (head only) and completed under the lock once the body is in;
  // until then the body is gathered in a private copy.
  std::shared_ptr<RecordedRequest> shared = request;
  {
    std::lock_guard<std::mutex> guard(lock_);
    requests_.push_back(std::make_shared<RecordedRequest>(*shared));
    shared = requests_.back();
  }
  const PeerReply reply = Choose(request->target);
  Md5 md5;

  auto take = [&](const char* data, size_t n) {
    md5.Update(data, n);
    if (request->body.size() < cap) {
      request->body.append(data, std::min(n, cap - request->body.size()));
    }
    request->bodyBytes += n;
  };
  bool reset = false;
  auto resetDue = [&] {
    return reply.action == PeerReply::Action::kResetInBody &&
           request->bodyBytes >= reply.resetAfter;
  };

  if (request->chunked) {
    std::string line;
    while (!reset) {
      if (resetDue()) {
        reset = true;
        break;
      }
      if (!reader.Line(&line)) break;
      const uint64_t size = std::strtoull(line.c_str(), nullptr, 16);
      if (request->chunkSizes.size() < kMaxChunkRecords) request->chunkSizes.push_back(size);
      if (size == 0) {
        request->bodyComplete = reader.Line(&line) && line.empty();
        break;
      }
      uint64_t remaining = size;
      bool ok = true;
      while (remaining > 0) {
        if (reader.Available() == 0 && !reader.Fill()) {
          ok = false;
          break;
        }
        const size_t n = static_cast<size_t>(
            std::min<uint64_t>(remaining, reader.Available()));
        take(reader.Data(), n);
        reader.Consume(n);
        remaining -= n;
        if (resetDue()) {
          reset = true;
          break;
        }
      }
      if (!ok || reset) break;
      if (!reader.Line(&line) || !line.empty()) break;
    }
  }
  request->bodyMd5 = md5.Hex();
  {
    std::lock_guard<std::mutex> guard(lock_);
    *shared = *request;
  }

  if (reset || reply.action == PeerReply::Action::kResetInBody) {
    ResetConnection(fd);
  } else {
    if (reply.action == PeerReply::Action::kAnswer) SendAll(fd, reply.text, reply.sendRate, stop_);
    // Silent until the peer stops (bounded: the destructor sets stop_).
    const bool hold = reply.action == PeerReply::Action::kStall ||
                      (reply.action == PeerReply::Action::kAnswer && reply.holdOpen);
    while (hold && !stop_.load()) {
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    ::shutdown(fd, SHUT_WR);
    ::close(fd);
  }
  done_.fetch_add(1);
}

}  // namespace tavonet::testing
