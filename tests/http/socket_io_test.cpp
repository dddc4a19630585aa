// SPDX-License-Identifier: MIT
// The timed socket calls under a storm of signals: a connect that the listener never completes,
// a send into a window that opens late or never, and a receive of a reply that comes late or
// never, each with SIGUSR1 arriving every 2 ms (handler installed with and without
// SA_RESTART). Every wait resumes to its original deadline: it completes when the peer does,
// and fails only once the whole time-out has passed.
#include "http/socket_io.h"

#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <poll.h>
#include <pthread.h>
#include <signal.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <string>
#include <thread>
#include <vector>

namespace tavonet::http {
namespace {

using Clock = std::chrono::steady_clock;

double SecondsSince(Clock::time_point start) {
  return std::chrono::duration<double>(Clock::now() - start).count();
}

Deadline DeadlineInMs(int milliseconds) {
  return Clock::now() + std::chrono::milliseconds(milliseconds);
}

std::atomic<int> gSignals{0};
void CountSignal(int) { gSignals.fetch_add(1); }

// SIGUSR1 sent to the constructing thread every 2 ms while the storm lives; the previous
// disposition comes back at its end.
class SignalStorm {
 public:
  explicit SignalStorm(bool restart) : target_(::pthread_self()) {
    struct sigaction action {};
    action.sa_handler = CountSignal;
    action.sa_flags = restart ? SA_RESTART : 0;
    sigemptyset(&action.sa_mask);
    ::sigaction(SIGUSR1, &action, &previous_);
    gSignals.store(0);
    thread_ = std::thread([this] {
      while (!stop_.load()) {
        ::pthread_kill(target_, SIGUSR1);
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
      }
    });
  }
  ~SignalStorm() {
    stop_.store(true);
    thread_.join();
    ::sigaction(SIGUSR1, &previous_, nullptr);
  }
  SignalStorm(const SignalStorm&) = delete;
  SignalStorm& operator=(const SignalStorm&) = delete;
  int Delivered() const { return gSignals.load(); }

 private:
  pthread_t target_;
  struct sigaction previous_ {};
  std::atomic<bool> stop_{false};
  std::thread thread_;
};

// A listening socket on 127.0.0.1; port() is its port.
struct Listener {
  explicit Listener(int backlog, int receiveBuffer = 0) {
    fd = ::socket(AF_INET, SOCK_STREAM, 0);
    if (receiveBuffer > 0) {
      ::setsockopt(fd, SOL_SOCKET, SO_RCVBUF, &receiveBuffer, sizeof receiveBuffer);
    }
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address);
    ::listen(fd, backlog);
    socklen_t size = sizeof address;
    ::getsockname(fd, reinterpret_cast<sockaddr*>(&address), &size);
    port = ntohs(address.sin_port);
  }
  ~Listener() {
    for (int client : fillers) ::close(client);
    ::close(fd);
  }
  // Connects clients that are never accepted until one no longer completes within 200 ms: the
  // accept queue is full and the listener drops further handshakes. False when it never fills.
  bool FillBacklog() {
    for (int attempt = 0; attempt < 16; ++attempt) {
      const int client = ::socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK, 0);
      fillers.push_back(client);
      const sockaddr_in address = Address();
      ::connect(client, reinterpret_cast<const sockaddr*>(&address), sizeof address);
      pollfd pfd{client, POLLOUT, 0};
      if (::poll(&pfd, 1, 200) == 0) return true;
    }
    return false;
  }
  sockaddr_in Address() const {
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    address.sin_port = htons(static_cast<uint16_t>(port));
    return address;
  }
  ACE_INET_Addr AceAddress() const {
    return ACE_INET_Addr(static_cast<u_short>(port), "127.0.0.1");
  }

  int fd = -1;
  int port = 0;
  std::vector<int> fillers;
};

// A connected stream made through the calls under test, and the listener's end of it.
struct Pair {
  explicit Pair(Listener& listener) {
    ok = OpenNonBlocking(client, AF_INET) &&
         ConnectBefore(client, listener.AceAddress(), DeadlineInMs(2000));
    if (ok) server = ::accept(listener.fd, nullptr, nullptr);
    ok = ok && server >= 0;
  }
  ~Pair() {
    client.close();
    if (server >= 0) ::close(server);
  }
  ACE_SOCK_Stream client;
  int server = -1;
  bool ok = false;
};

const bool kRestartModes[] = {true, false};

const char* ModeName(bool restart) { return restart ? "SA_RESTART" : "no SA_RESTART"; }

TEST(SocketIoUnderSignals, ConnectToAListenerThatNeverCompletesWaitsTheWholeTimeOut) {
  for (bool restart : kRestartModes) {
    SCOPED_TRACE(ModeName(restart));
    Listener listener(0);
    ASSERT_TRUE(listener.FillBacklog()) << "the accept queue never filled";
    ACE_SOCK_Stream stream;
    ASSERT_TRUE(OpenNonBlocking(stream, AF_INET));
    SignalStorm storm(restart);
    const auto start = Clock::now();
    EXPECT_FALSE(ConnectBefore(stream, listener.AceAddress(), DeadlineInMs(1000)));
    const double took = SecondsSince(start);
    EXPECT_GE(took, 0.99) << "the connect wait gave up early";
    EXPECT_LT(took, 2.0);
    EXPECT_GT(storm.Delivered(), 50);
    EXPECT_EQ(stream.get_handle(), ACE_INVALID_HANDLE) << "a failed connect leaves it closed";
  }
}

TEST(SocketIoUnderSignals, SendIntoAWindowThatOpensLateCompletes) {
  for (bool restart : kRestartModes) {
    SCOPED_TRACE(ModeName(restart));
    Listener listener(1, 4096);
    Pair pair(listener);
    ASSERT_TRUE(pair.ok);
    const std::string data(4 << 20, 's');
    size_t received = 0;
    std::thread reader([&] {
      std::this_thread::sleep_for(std::chrono::milliseconds(400));
      char buffer[65536];
      for (;;) {
        const ssize_t n = ::recv(pair.server, buffer, sizeof buffer, 0);
        if (n <= 0) break;
        received += static_cast<size_t>(n);
        if (received == data.size()) break;
      }
    });
    {
      SignalStorm storm(restart);
      const IoPart part{data.data(), data.size()};
      EXPECT_TRUE(SendParts(pair.client.get_handle(), &part, 1, std::chrono::milliseconds(5000)));
      EXPECT_GT(storm.Delivered(), 50);
    }
    reader.join();
    EXPECT_EQ(received, data.size());
  }
}

TEST(SocketIoUnderSignals, SendIntoAWindowThatNeverOpensWaitsTheWholeTimeOut) {
  for (bool restart : kRestartModes) {
    SCOPED_TRACE(ModeName(restart));
    Listener listener(1, 4096);
    Pair pair(listener);
    ASSERT_TRUE(pair.ok);
    const std::string data(32 << 20, 's');
    SignalStorm storm(restart);
    const auto start = Clock::now();
    const IoPart part{data.data(), data.size()};
    EXPECT_FALSE(SendParts(pair.client.get_handle(), &part, 1, std::chrono::milliseconds(1000)));
    const double took = SecondsSince(start);
    EXPECT_GE(took, 0.99) << "the send wait gave up early";
    EXPECT_LT(took, 2.0);
  }
}

TEST(SocketIoUnderSignals, ReceiveOfALateReplyGetsItAndOfNoReplyWaitsTheWholeTimeOut) {
  for (bool restart : kRestartModes) {
    SCOPED_TRACE(ModeName(restart));
    Listener listener(1);
    Pair pair(listener);
    ASSERT_TRUE(pair.ok);
    std::thread writer([&] {
      std::this_thread::sleep_for(std::chrono::milliseconds(300));
      ::send(pair.server, "hello", 5, MSG_NOSIGNAL);
    });
    SignalStorm storm(restart);
    char buffer[16] = {};
    EXPECT_EQ(ReceiveAwaited(pair.client.get_handle(), buffer, sizeof buffer, DeadlineInMs(3000)),
              5);
    writer.join();
    EXPECT_EQ(std::string(buffer, 5), "hello");
    // Nothing more comes: the receive ends at its deadline, not at the first signal.
    auto start = Clock::now();
    EXPECT_EQ(ReceiveSome(pair.client.get_handle(), buffer, sizeof buffer, DeadlineInMs(800)), -1);
    EXPECT_GE(SecondsSince(start), 0.79);
    start = Clock::now();
    EXPECT_EQ(ReceiveExactly(pair.client.get_handle(), buffer, 4, std::chrono::milliseconds(800)), 0u);
    EXPECT_GE(SecondsSince(start), 0.79);
    EXPECT_GT(storm.Delivered(), 200);
  }
}

}  // namespace
}  // namespace tavonet::http
