// SPDX-License-Identifier: MIT
// The scripted hostile TCP peer: plain POSIX sockets on 127.0.0.1, one thread, bounded waits.
#include "hostile_peer.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <memory>

#include "heap_meter.h"

namespace tavonet::hardening {

// Plays the misbehaving side of the tests: a TCP listener that runs a script for each accepted
// connection, and a UDP responder that runs one for each request. Waits for input, and Idle, go in
// short slices that look at a stop flag in between; each PeerSocket holds that flag by reference
// from its peer, whose destructor sets it and then joins. Bytes received but not yet used stay in
// pending_, which ReadHead, ReadChunkedBody and Drain use up before they read the socket again.
// Heads travel back to the test through a list guarded by a mutex.
double Now() {
  return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count();
}

namespace {

// Binds without listening; the caller listens if it needs to, and owns the descriptor. Port 0 lets
// the kernel choose, and getsockname writes the chosen port back into *address.
int ListenOn(sockaddr_in* address, int receiveBuffer) {
  int fd = ::socket(AF_INET, SOCK_STREAM, 0);
  if (fd < 0) return -1;
  int one = 1;
  ::setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
  // Set before listen because accepted sockets take their buffer size from the listening one.
  if (receiveBuffer > 0) {
    ::setsockopt(fd, SOL_SOCKET, SO_RCVBUF, &receiveBuffer, sizeof receiveBuffer);
  }
  std::memset(address, 0, sizeof *address);
  address->sin_family = AF_INET;
  address->sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  address->sin_port = 0;
  socklen_t length = sizeof *address;
  if (::bind(fd, reinterpret_cast<sockaddr*>(address), sizeof *address) != 0 ||
      ::getsockname(fd, reinterpret_cast<sockaddr*>(address), &length) != 0) {
    ::close(fd);
    return -1;
  }
  return fd;
}

}  // namespace

int ClosedPort() {
  sockaddr_in address;
  int fd = ListenOn(&address, 0);
  if (fd < 0) return 1;
  int port = ntohs(address.sin_port);
  ::close(fd);  // bound but never listening: a connect is refused
  return port;
}

bool PeerSocket::WaitReadable(double deadline) {
  while (!stop_.load()) {
    double left = deadline - Now();
    if (left <= 0) return false;
    pollfd p{fd_, POLLIN, 0};
    int wait = static_cast<int>(left * 1000) + 1;
    // Slices of at most 50 ms keep stop noticed. The 1 added above rounds up, so 0.4 ms left polls
    // for 1 ms instead of spinning at 0. A hang-up also gives r > 0, so it is the caller's recv
    // that finds a close.
    int r = ::poll(&p, 1, wait < 50 ? wait : 50);
    if (r > 0) return true;
    if (r < 0 && errno != EINTR) return false;
  }
  return false;
}

std::string PeerSocket::ReadHead(double seconds) {
  double deadline = Now() + seconds;
  std::string head;
  for (;;) {
    // Searched before any wait, so a head already in pending_ is returned without reading the
    // socket.
    size_t end = pending_.find("\r\n\r\n");
    if (end != std::string::npos) {
      head = pending_.substr(0, end + 4);
      pending_.erase(0, end + 4);
      break;
    }
    if (pending_.size() > (1 << 20) || !WaitReadable(deadline)) {
      head.swap(pending_);
      break;
    }
    char buffer[4096];
    ssize_t n = ::recv(fd_, buffer, sizeof buffer, 0);
    if (n <= 0) {
      head.swap(pending_);
      break;
    }
    pending_.append(buffer, static_cast<size_t>(n));
  }
  // Every exit from the loop comes here, so a partial or empty head is recorded too.
  if (owner_ != nullptr) owner_->RecordHead(head);
  return head;
}

// For "5\r\nhello\r\n0\r\n\r\n" the walk keeps "hello", counts 5 and returns true.
bool PeerSocket::ReadChunkedBody(std::string* body, uint64_t* total, double seconds, size_t cap) {
  double deadline = Now() + seconds;
  uint64_t count = 0;
  // Pulls more bytes into pending_; false at a close or the deadline.
  auto more = [&]() -> bool {
    if (!WaitReadable(deadline)) return false;
    char buffer[65536];
    ssize_t n = ::recv(fd_, buffer, sizeof buffer, 0);
    if (n <= 0) return false;
    pending_.append(buffer, static_cast<size_t>(n));
    return true;
  };
  // Walks the chunks; true when the last chunk and its blank line arrived.
  auto walk = [&]() -> bool {
    for (;;) {
      size_t eol;
      while ((eol = pending_.find("\r\n")) == std::string::npos) {
        if (pending_.size() > 4096 || !more()) return false;
      }
      {
        std::string line = pending_.substr(0, eol);
        pending_.erase(0, eol + 2);
        char* stop = nullptr;
        // Parsing stops at the first character that is not a hex digit, so "1a;x=y" gives 26 and
        // the extension is ignored.
        unsigned long long size = std::strtoull(line.c_str(), &stop, 16);
        if (stop == line.c_str()) return false;  // not a chunk-size line
        if (size == 0) {
          while (pending_.size() < 2) {
            if (!more()) return false;
          }
          // Only a blank line may follow the last chunk; a trailer field there gives false.
          bool done = pending_.compare(0, 2, "\r\n") == 0;
          pending_.erase(0, 2);
          return done;
        }
        uint64_t left = size;
        // Chunk data is used up as it arrives, so a chunk of a huge declared size is never held
        // whole.
        while (left > 0) {
          if (pending_.empty() && !more()) return false;
          size_t take = pending_.size() < left ? pending_.size() : static_cast<size_t>(left);
          if (body != nullptr && body->size() < cap) {
            // With cap 10, 8 bytes kept and take 5, only 2 are appended, while count still grows
            // by 5. The size check above keeps the subtraction from wrapping.
            body->append(pending_, 0, take < cap - body->size() ? take : cap - body->size());
          }
          pending_.erase(0, take);
          left -= take;
          count += take;
        }
        while (pending_.size() < 2) {
          if (!more()) return false;
        }
        if (pending_.compare(0, 2, "\r\n") != 0) return false;
        pending_.erase(0, 2);
      }
    }
  };
  bool done = walk();
  // Set on failure as well, so a script can tell how much arrived before the break.
  if (total != nullptr) *total = count;
  return done;
}

size_t PeerSocket::Drain(size_t n, double seconds) {
  double deadline = Now() + seconds;
  size_t got = pending_.size() < n ? pending_.size() : n;
  pending_.erase(0, got);
  while (got < n && WaitReadable(deadline)) {
    char buffer[65536];
    // Never asks for more than is still wanted, so bytes after the first n stay in the socket for
    // the next read.
    size_t want = n - got < sizeof buffer ? n - got : sizeof buffer;
    ssize_t r = ::recv(fd_, buffer, want, 0);
    if (r <= 0) break;
    got += static_cast<size_t>(r);
  }
  return got;
}

bool PeerSocket::Send(const std::string& bytes) {
  size_t sent = 0;
  double deadline = Now() + 5.0;
  while (sent < bytes.size()) {
    // May accept only part of the bytes, hence the loop. MSG_NOSIGNAL turns a vanished client into
    // an error return instead of a SIGPIPE that would end the test process.
    ssize_t n = ::send(fd_, bytes.data() + sent, bytes.size() - sent, MSG_NOSIGNAL);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0 || Now() > deadline) return false;
    sent += static_cast<size_t>(n);
  }
  return true;
}

void PeerSocket::Dribble(const std::string& bytes, double interval, double maxSeconds) {
  double end = Now() + maxSeconds;
  for (char c : bytes) {
    if (stop_.load() || Now() > end) return;
    if (::send(fd_, &c, 1, MSG_NOSIGNAL) != 1) return;
    Idle(interval);
  }
}

void PeerSocket::Idle(double seconds) {
  double end = Now() + seconds;
  while (!stop_.load() && Now() < end) {
    double left = end - Now();
    ::usleep(static_cast<useconds_t>((left < 0.02 ? left : 0.02) * 1e6) + 1);
  }
}

void PeerSocket::Reset() {
  linger hard{1, 0};
  ::setsockopt(fd_, SOL_SOCKET, SO_LINGER, &hard, sizeof hard);
  ::close(fd_);
  // Tells the connection's thread in Run not to close again; the number may by then belong to
  // another socket.
  fd_ = -1;
}

void PeerSocket::ShutdownWrite() { ::shutdown(fd_, SHUT_WR); }

HostilePeer::HostilePeer(Script script, int receiveBuffer, int maxConnections)
    : script_(std::move(script)), maxConnections_(maxConnections) {
  sockaddr_in address;
  listenFd_ = ListenOn(&address, receiveBuffer);
  if (listenFd_ < 0 || ::listen(listenFd_, 8) != 0) {
    std::abort();  // a test fixture without its socket cannot run any row
  }
  port_ = ntohs(address.sin_port);
  // Started last, because Run uses listenFd_ at once.
  thread_ = std::thread([this] { Run(); });
}

HostilePeer::~HostilePeer() {
  stop_.store(true);
  // Joined before the listening socket is closed, since Run still polls it.
  thread_.join();
  ::close(listenFd_);
}

void HostilePeer::Run() {
  ExcludeThisThreadFromHeapMeter();
  struct Worker {
    std::thread thread;
    // Shared because the Worker moves within the vector while its thread still has to set the
    // flag.
    std::shared_ptr<std::atomic<bool>> done;
  };
  std::vector<Worker> workers;
  while (!stop_.load() && connections_.load() < maxConnections_) {
    // Threads of finished connections are joined as we go, so long runs keep few.
    for (size_t i = 0; i < workers.size();) {
      if (workers[i].done->load()) {
        workers[i].thread.join();
        // The join must come first: assigning over a joinable std::thread terminates the process.
        // The index stays put so that the moved worker is checked next.
        workers[i] = std::move(workers.back());
        workers.pop_back();
      } else {
        ++i;
      }
    }
    pollfd p{listenFd_, POLLIN, 0};
    if (::poll(&p, 1, 20) <= 0) continue;
    int fd = ::accept(listenFd_, nullptr, nullptr);
    if (fd < 0) continue;
    // Yields the count before the increment, so the first connection is number 0.
    int number = connections_.fetch_add(1);
    auto done = std::make_shared<std::atomic<bool>>(false);
    // Each connection on its own thread: a client may hold one open while it makes another.
    workers.push_back({std::thread([this, fd, number, done] {
                         // The exclusion holds for the calling thread alone, so Run's own call
                         // does not cover this one.
                         ExcludeThisThreadFromHeapMeter();
                         PeerSocket socket(fd, stop_, this);
                         script_(socket, number);
                         if (socket.fd() >= 0) ::close(socket.fd());
                         done->store(true);
                       }),
                       done});
  }
  // The scripts use script_, stop_ and the head list of this object, so none may outlive Run.
  for (Worker& worker : workers) worker.thread.join();
}

std::vector<std::string> HostilePeer::Heads() const {
  std::lock_guard<std::mutex> guard(lock_);
  return heads_;
}

void HostilePeer::RecordHead(const std::string& head) {
  std::lock_guard<std::mutex> guard(lock_);
  heads_.push_back(head);
}

UdpResponder::UdpResponder(Script script, int maxRequests, uint16_t port)
    : script_(std::move(script)), maxRequests_(maxRequests) {
  socket_ = ::socket(AF_INET, SOCK_DGRAM, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(port == 0 ? INADDR_LOOPBACK : INADDR_ANY);
  address.sin_port = htons(port);
  socklen_t length = sizeof address;
  if (socket_ < 0 || ::bind(socket_, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
      ::getsockname(socket_, reinterpret_cast<sockaddr*>(&address), &length) != 0) {
    std::abort();  // a test fixture without its socket cannot run
  }
  port_ = ntohs(address.sin_port);
  // Requests are answered one at a time; others wait in the socket's queue while the script runs.
  thread_ = std::thread([this] {
    ExcludeThisThreadFromHeapMeter();
    while (!stop_.load() && requests_.load() < maxRequests_) {
      pollfd p{socket_, POLLIN, 0};
      if (::poll(&p, 1, 20) <= 0) continue;
      char buffer[64];
      sockaddr_in client{};
      socklen_t size = sizeof client;
      const ssize_t n = ::recvfrom(socket_, buffer, sizeof buffer, 0,
                                   reinterpret_cast<sockaddr*>(&client), &size);
      // An empty datagram is neither counted nor answered.
      if (n <= 0) continue;
      requests_.fetch_add(1);
      script_(socket_, client);
    }
  });
}

UdpResponder::~UdpResponder() {
  stop_.store(true);
  thread_.join();
  ::close(socket_);
}

}  // namespace tavonet::hardening
