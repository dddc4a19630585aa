// SPDX-License-Identifier: MIT
// A host with an unrelated 200 ms interval timer (SIGALRM, SA_RESTART) opens a server whose
// listener never completes the handshake: OpenServer waits the whole connect time-out, as it
// does without the timer, and gives the result of a server that cannot be reached.
#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <poll.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/time.h>
#include <unistd.h>

#include <atomic>
#include <vector>

#include "host_objects.h"
#include "hostile_peer.h"
#include "plugin/client_interface.h"
#include "server/remote_server.h"
#include "tavonet/tavonet.h"

namespace tavonet::hardening {
namespace {

std::atomic<int> gAlarms{0};
void CountAlarm(int) { gAlarms.fetch_add(1); }

// A listener on 127.0.0.1 that accepts nothing, with its accept queue filled, so that a
// further connect stays unanswered.
class FullListener {
 public:
  FullListener() {
    fd_ = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ::bind(fd_, reinterpret_cast<sockaddr*>(&address), sizeof address);
    ::listen(fd_, 0);
    socklen_t size = sizeof address;
    ::getsockname(fd_, reinterpret_cast<sockaddr*>(&address), &size);
    port_ = ntohs(address.sin_port);
    for (int attempt = 0; attempt < 16 && !full_; ++attempt) {
      const int client = ::socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK, 0);
      clients_.push_back(client);
      ::connect(client, reinterpret_cast<sockaddr*>(&address), sizeof address);
      pollfd pfd{client, POLLOUT, 0};
      full_ = ::poll(&pfd, 1, 200) == 0;
    }
  }
  ~FullListener() {
    for (int client : clients_) ::close(client);
    ::close(fd_);
  }
  FullListener(const FullListener&) = delete;
  FullListener& operator=(const FullListener&) = delete;
  bool Full() const { return full_; }
  int Port() const { return port_; }

 private:
  int fd_ = -1;
  int port_ = 0;
  bool full_ = false;
  std::vector<int> clients_;
};

// SIGALRM every 200 ms (SA_RESTART) while it lives, delivered to the constructing thread: the
// other threads of the process block it.
class IntervalTimer {
 public:
  IntervalTimer() {
    struct sigaction action {};
    action.sa_handler = CountAlarm;
    action.sa_flags = SA_RESTART;
    sigemptyset(&action.sa_mask);
    ::sigaction(SIGALRM, &action, &previous_);
    itimerval every{{0, 200000}, {0, 200000}};
    ::setitimer(ITIMER_REAL, &every, nullptr);
  }
  ~IntervalTimer() {
    itimerval off{};
    ::setitimer(ITIMER_REAL, &off, nullptr);
    ::sigaction(SIGALRM, &previous_, nullptr);
  }
  IntervalTimer(const IntervalTimer&) = delete;
  IntervalTimer& operator=(const IntervalTimer&) = delete;

 private:
  struct sigaction previous_ {};
};

TEST(InterruptedOpen, OpenServerUnderATimerWaitsTheWholeConnectTimeOut) {
  // The root's discovery thread starts with SIGALRM blocked and keeps it so.
  sigset_t alarm;
  sigemptyset(&alarm);
  sigaddset(&alarm, SIGALRM);
  ::pthread_sigmask(SIG_BLOCK, &alarm, nullptr);
  plugin::ClientInterfaceImpl root(static_cast<uint16_t>(ClosedPort()), "127.0.0.1");
  ::pthread_sigmask(SIG_UNBLOCK, &alarm, nullptr);

  testing::HostServer refusing("127.0.0.1", ClosedPort());
  RemoteServer* server = nullptr;
  const int unreachable = root.OpenServer(0, &refusing, &server);
  ASSERT_EQ(server, nullptr);

  FullListener listener;
  ASSERT_TRUE(listener.Full()) << "the accept queue never filled";
  testing::HostServer silent("127.0.0.1", listener.Port());
  gAlarms.store(0);
  IntervalTimer timer;
  const double start = Now();
  EXPECT_EQ(root.OpenServer(0, &silent, &server), unreachable);
  const double took = Now() - start;
  EXPECT_EQ(server, nullptr);
  delete server;
  EXPECT_GE(took, server::kRequestTimeoutSeconds - 0.05) << "the connect gave up early";
  EXPECT_LT(took, server::kRequestTimeoutSeconds + 2.0);
  EXPECT_GE(gAlarms.load(), 40);
}

}  // namespace
}  // namespace tavonet::hardening
