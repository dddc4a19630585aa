// SPDX-License-Identifier: MIT
// Load on the status page for bench/status_page.sh: hostile clients (idle connections spread
// over several client addresses so the server holds every one, a reader that takes one byte a
// second) and browser-like pollers (the page once, then /status.json every second), for a
// number of seconds. Prints one line: requests answered, the slowest answer, connections held.
//
//   status_page_load --port P [--idle N] [--slow] [--pollers N] [--seconds S]
#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <csignal>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;

// SIGTERM ends the load early; the summary is printed all the same.
volatile std::sig_atomic_t stopped = 0;
void OnTerm(int) { stopped = 1; }

int Connect(const std::string& source, int port, int receiveBuffer = 0) {
  const int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) return -1;
  if (receiveBuffer > 0) setsockopt(fd, SOL_SOCKET, SO_RCVBUF, &receiveBuffer, sizeof receiveBuffer);
  sockaddr_in from{};
  from.sin_family = AF_INET;
  inet_pton(AF_INET, source.c_str(), &from.sin_addr);
  sockaddr_in to{};
  to.sin_family = AF_INET;
  to.sin_port = htons(static_cast<uint16_t>(port));
  inet_pton(AF_INET, "127.0.0.1", &to.sin_addr);
  if (bind(fd, reinterpret_cast<sockaddr*>(&from), sizeof from) != 0 ||
      connect(fd, reinterpret_cast<sockaddr*>(&to), sizeof to) != 0) {
    close(fd);
    return -1;
  }
  return fd;
}

// One GET on a new connection, read to the end: true for a 200.
bool Get(int port, const char* path) {
  const int fd = Connect("127.0.0.1", port);
  if (fd < 0) return false;
  const std::string request = std::string("GET ") + path +
                              " HTTP/1.1\r\nHost: 127.0.0.1\r\nConnection: close\r\n\r\n";
  send(fd, request.data(), request.size(), MSG_NOSIGNAL);
  std::string reply;
  char buffer[16384];
  pollfd p{fd, POLLIN, 0};
  while (poll(&p, 1, 10000) == 1) {
    const ssize_t n = recv(fd, buffer, sizeof buffer, 0);
    if (n <= 0) break;
    reply.append(buffer, static_cast<size_t>(n));
  }
  close(fd);
  return reply.compare(0, 12, "HTTP/1.1 200") == 0;
}

}  // namespace

int main(int argc, char** argv) {
  int port = 0, idle = 0, pollers = 0;
  bool slow = false;
  double seconds = 10;
  for (int i = 1; i < argc; ++i) {
    const std::string arg = argv[i];
    const char* next = i + 1 < argc ? argv[i + 1] : "0";
    if (arg == "--port") port = std::atoi(next), ++i;
    else if (arg == "--idle") idle = std::atoi(next), ++i;
    else if (arg == "--pollers") pollers = std::atoi(next), ++i;
    else if (arg == "--seconds") seconds = std::atof(next), ++i;
    else if (arg == "--slow") slow = true;
  }
  if (port <= 0) {
    std::fprintf(stderr, "usage: %s --port P [--idle N] [--slow] [--pollers N] [--seconds S]\n", argv[0]);
    return 2;
  }
  std::signal(SIGTERM, OnTerm);
  const auto end = Clock::now() + std::chrono::duration<double>(seconds);
  std::atomic<long> answered{0}, failed{0}, slowestMs{0};

  std::vector<std::thread> threads;
  for (int i = 0; i < pollers; ++i)
    threads.emplace_back([&, i] {
      std::this_thread::sleep_for(std::chrono::milliseconds(1000 * i / std::max(1, pollers)));
      bool page = true;
      while (!stopped && Clock::now() < end) {
        const auto start = Clock::now();
        const bool ok = Get(port, page ? "/" : "/status.json");
        page = false;
        const long ms = std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - start).count();
        (ok ? answered : failed)++;
        long seen = slowestMs;
        while (ms > seen && !slowestMs.compare_exchange_weak(seen, ms)) {}
        std::this_thread::sleep_until(start + std::chrono::seconds(1));
      }
    });

  // Idle connections: 25 per client address (127.0.1.1, 127.0.1.2, ...), every other one with a
  // request begun and never finished; one the server closes is opened again.
  std::vector<int> fds(static_cast<size_t>(idle), -1);
  int slowFd = -1;
  long slowBytes = 0;
  const std::string slowRequest = "GET / HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n";
  auto lastByte = Clock::now();
  while (!stopped && Clock::now() < end) {
    for (size_t i = 0; i < fds.size(); ++i) {
      char byte;
      if (fds[i] >= 0 && recv(fds[i], &byte, 1, MSG_DONTWAIT) == 0) close(fds[i]), fds[i] = -1;
      if (fds[i] < 0) {
        fds[i] = Connect("127.0.1." + std::to_string(1 + i / 25), port);
        if (fds[i] >= 0 && i % 2) send(fds[i], "GET / HTTP/1.1\r\nHost: 12", 24, MSG_NOSIGNAL);
      }
    }
    if (slow) {
      if (slowFd < 0) {
        slowFd = Connect("127.0.0.3", port, 1024);
        if (slowFd >= 0) send(slowFd, slowRequest.data(), slowRequest.size(), MSG_NOSIGNAL);
      }
      if (slowFd >= 0 && Clock::now() - lastByte >= std::chrono::seconds(1)) {
        char byte;
        const ssize_t n = recv(slowFd, &byte, 1, MSG_DONTWAIT);
        if (n == 1) ++slowBytes;
        if (n == 0) close(slowFd), slowFd = -1;
        lastByte = Clock::now();
      }
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
  }
  for (auto& thread : threads) thread.join();
  const long held = std::count_if(fds.begin(), fds.end(), [](int fd) { return fd >= 0; });
  for (int fd : fds)
    if (fd >= 0) close(fd);
  if (slowFd >= 0) close(slowFd);
  std::printf("answered %ld, failed %ld, slowest %ld ms, idle connections held %ld of %d, slow reader read %ld bytes\n",
              answered.load(), failed.load(), slowestMs.load(), held, idle, slowBytes);
  return failed.load() == 0 ? 0 : 1;
}
