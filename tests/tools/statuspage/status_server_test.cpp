// SPDX-License-Identifier: MIT
// The status page over real loopback connections: the routes and headers as a browser or a
// scraper sees them, the token rule on a non-loopback address, and hostile clients (hundreds of
// idle connections, a reader taking one byte a second) that must not keep others waiting.
#include "statuspage/status_server.h"

#include <gtest/gtest.h>

#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <fstream>
#include <thread>
#include <vector>

#include "http_probe.h"

namespace tavonet::statuspage {
namespace {

using nlohmann::json;
using testing::Exchange;
using testing::GetRequest;
using testing::HeaderOf;

constexpr char kToken[] = "0123456789abcdef-token";

json Fixture() {
  std::ifstream file(TAVONET_STATUSPAGE_FIXTURE);
  return json::parse(file);
}

ListenAddress Address(const char* text) {
  ListenAddress address;
  EXPECT_EQ(ParseListenAddress(text, &address), "");
  return address;
}

TEST(StatusServer, ServesTheRoutesOverHttp) {
  StatusServer server(Address("127.0.0.1:0"), [] { return Fixture(); }, "");
  ASSERT_EQ(server.Start(), "");
  const int port = server.Port();
  ASSERT_GT(port, 0);
  EXPECT_EQ(server.PageUrl(), "http://127.0.0.1:" + std::to_string(port) + "/");
  EXPECT_EQ(server.SignInUrl(), "");

  const auto page = Exchange("127.0.0.1", port, GetRequest("/"));
  EXPECT_EQ(page.status, 200);
  EXPECT_EQ(HeaderOf(page, "Content-Type"), "text/html; charset=utf-8");
  EXPECT_NE(HeaderOf(page, "Content-Security-Policy").find("default-src 'none'"), std::string::npos);
  EXPECT_NE(page.body.find("status.json"), std::string::npos);
  // Nothing fetched from elsewhere: no address in the page but its own routes.
  EXPECT_EQ(page.body.find("http://"), std::string::npos);
  EXPECT_EQ(page.body.find("https://"), std::string::npos);

  const auto document = Exchange("127.0.0.1", port, GetRequest("/status.json"));
  EXPECT_EQ(document.status, 200);
  EXPECT_EQ(HeaderOf(document, "Content-Type"), "application/json");
  EXPECT_EQ(json::parse(document.body), Fixture());

  const auto metrics = Exchange("127.0.0.1", port, GetRequest("/metrics"));
  EXPECT_EQ(metrics.status, 200);
  EXPECT_EQ(HeaderOf(metrics, "Content-Type"), "text/plain; version=0.0.4; charset=utf-8");
  EXPECT_NE(metrics.body.find("tavonet_watch_server_up{server=\"127.0.0.1:8081\"} 0\n"), std::string::npos);

  const auto head = Exchange("127.0.0.1", port, GetRequest("/status.json", "", "HEAD"));
  EXPECT_EQ(head.status, 200);
  EXPECT_EQ(head.body, "");

  const auto post = Exchange("127.0.0.1", port,
                             GetRequest("/status.json", "Content-Length: 5\r\n", "POST") + "hello");
  EXPECT_EQ(post.status, 405);
  EXPECT_EQ(HeaderOf(post, "Allow"), "GET, HEAD");
  EXPECT_EQ(Exchange("127.0.0.1", port, GetRequest("/admin")).status, 404);
  EXPECT_EQ(Exchange("127.0.0.1", port,
                     GetRequest("/status.json", "Content-Length: 0\r\nContent-Length: 5\r\n") + "hello")
                .status,
            400);
  EXPECT_EQ(Exchange("127.0.0.1", port, "GET / HTTP/1.1\r\nHost: evil.example\r\n\r\n").status, 403);
}

TEST(StatusServer, NonLoopbackAddressNeedsAndChecksTheToken) {
  StatusServer open(Address("0.0.0.0:0"), [] { return Fixture(); }, "");
  EXPECT_NE(open.Start().find("needs a token file"), std::string::npos);

  StatusServer server(Address("0.0.0.0:0"), [] { return Fixture(); }, kToken);
  ASSERT_EQ(server.Start(), "");
  const int port = server.Port();
  EXPECT_EQ(Exchange("127.0.0.1", port, GetRequest("/status.json")).status, 401);
  EXPECT_EQ(Exchange("127.0.0.1", port,
                     GetRequest("/metrics", std::string("Authorization: Bearer ") + kToken + "\r\n")).status,
            200);
  EXPECT_EQ(Exchange("127.0.0.1", port, GetRequest("/metrics", "Authorization: Bearer wrong\r\n")).status, 401);

  // The one-time link, as printed: its path and query sent as they are.
  const std::string link = server.SignInUrl();
  const std::string prefix = "http://0.0.0.0:" + std::to_string(port) + "/login?code=";
  ASSERT_EQ(link.compare(0, prefix.size(), prefix), 0) << link;
  const std::string target = link.substr(link.find("/login"));
  const auto signedIn = Exchange("127.0.0.1", port, GetRequest(target));
  EXPECT_EQ(signedIn.status, 303);
  const std::string setCookie = HeaderOf(signedIn, "Set-Cookie");
  const std::string cookie = setCookie.substr(0, setCookie.find(';'));
  EXPECT_EQ(Exchange("127.0.0.1", port, GetRequest("/", "Cookie: " + cookie + "\r\n")).status, 200);
  EXPECT_EQ(Exchange("127.0.0.1", port, GetRequest("/status.json", "Cookie: " + cookie + "\r\n")).status, 200);
  EXPECT_EQ(Exchange("127.0.0.1", port, GetRequest(target)).status, 403) << "the link worked twice";
  EXPECT_EQ(server.SignInUrl(), "");
}

TEST(StatusServer, HostileClientsDoNotHoldUpOthers) {
  StatusServer server(Address("127.0.0.1:0"), [] { return Fixture(); }, "");
  ASSERT_EQ(server.Start(), "");
  const int port = server.Port();

  // 200 idle connections from one address, half of them with a request begun and never ended.
  std::vector<int> idle;
  for (int i = 0; i < 200; ++i) {
    const int fd = testing::ConnectFrom("127.0.0.2", "127.0.0.1", port);
    ASSERT_GE(fd, 0) << "connection " << i;
    if (i % 2) send(fd, "GET / HTTP/1.1\r\nHost: 127", 26, MSG_NOSIGNAL);
    idle.push_back(fd);
  }
  // A reader from another address that asks for the page and takes one byte a second.
  std::atomic<bool> done{false};
  std::atomic<int> slowBytes{0};
  const int slow = testing::ConnectFrom("127.0.0.3", "127.0.0.1", port);
  ASSERT_GE(slow, 0);
  const std::string request = GetRequest("/");
  send(slow, request.data(), request.size(), MSG_NOSIGNAL);
  std::thread reader([&] {
    char byte;
    while (!done) {
      if (recv(slow, &byte, 1, MSG_DONTWAIT) == 1) ++slowBytes;
      for (int i = 0; i < 10 && !done; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
  });

  // Meanwhile another client is answered, every time, well within the (generous) bound.
  for (int i = 0; i < 20; ++i) {
    SCOPED_TRACE(i);
    const auto start = std::chrono::steady_clock::now();
    const auto answer = Exchange("127.0.0.1", port, GetRequest(i % 2 ? "/metrics" : "/status.json"), 10.0);
    EXPECT_EQ(answer.status, 200);
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(10));
  }
  // The slow reader is still being served, a byte at a time.
  const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(20);
  while (slowBytes < 2 && std::chrono::steady_clock::now() < until)
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
  done = true;
  reader.join();
  EXPECT_GE(slowBytes.load(), 2);

  // Connections beyond the per-address bound were closed by the server, not left waiting.
  const int bound = static_cast<int>(ServerLimits{}.perAddress);
  std::vector<bool> seenClosed(idle.size(), false);
  int closed = 0;
  const auto give = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  while (closed < 200 - bound && std::chrono::steady_clock::now() < give) {
    std::vector<pollfd> polls;
    for (size_t i = 0; i < idle.size(); ++i)
      if (!seenClosed[i]) polls.push_back(pollfd{idle[i], POLLIN, 0});
    poll(polls.data(), polls.size(), 500);
    char byte;
    for (size_t i = 0; i < idle.size(); ++i)
      if (!seenClosed[i]) {
        const ssize_t n = recv(idle[i], &byte, 1, MSG_DONTWAIT);
        if (n == 0 || (n < 0 && errno == ECONNRESET)) seenClosed[i] = true, ++closed;
      }
  }
  for (int fd : idle) close(fd);
  EXPECT_GE(closed, 200 - bound);
  close(slow);
}

// Every slot taken by 1000 idle clients (from 40 addresses, under the per-address bound) and 200
// that send their request head a byte at a time, reconnecting whenever the page closes them: a
// new client is still answered within 2 s, each time, because the page gives up the connection
// longest without a request under way instead of waiting for the idle time-out.
TEST(StatusServer, ANewClientIsAnsweredWhileIdleAndSlowClientsHoldEverySlot) {
  StatusServer server(Address("127.0.0.1:0"), [] { return Fixture(); }, "");
  ASSERT_EQ(server.Start(), "");
  const int port = server.Port();
  struct Holder {
    std::string from;
    bool slow;
    int fd = -1;
    size_t sent = 0;
  };
  std::vector<Holder> holders;
  for (int i = 0; i < 1200; ++i) {
    const bool slow = i >= 1000;
    holders.push_back({"127.0.1." + std::to_string(slow ? 100 + i % 10 : 1 + i % 40), slow});
  }
  const std::string head = "GET /status.json HTTP/1.1\r\nHost: 127.0.0.1\r\nX-Pad: ";
  std::atomic<bool> done{false};
  std::atomic<int> reconnects{0};
  // Holds every connection open, reconnecting those the page gave up; the slow ones send one more
  // byte of their head every half second, never its end.
  std::thread attacker([&] {
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    auto nextByte = std::chrono::steady_clock::now();
    while (!done && std::chrono::steady_clock::now() < until) {
      const bool byteDue = std::chrono::steady_clock::now() >= nextByte;
      if (byteDue) nextByte += std::chrono::milliseconds(500);
      for (Holder& h : holders) {
        char byte;
        if (h.fd >= 0) {
          const ssize_t n = recv(h.fd, &byte, 1, MSG_DONTWAIT);
          if (n == 0 || (n < 0 && errno != EAGAIN && errno != EWOULDBLOCK)) {
            close(h.fd);
            h.fd = -1;
          }
        }
        if (h.fd < 0) {
          h.fd = testing::ConnectFrom(h.from.c_str(), "127.0.0.1", port);
          h.sent = 0;
          ++reconnects;
        }
        if (h.fd >= 0 && h.slow && byteDue && h.sent < head.size())
          h.sent += send(h.fd, head.data() + h.sent, 1, MSG_NOSIGNAL) == 1 ? 1 : 0;
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
  });
  // Every slot taken: the page has begun to give up connections, which the attacker takes again.
  const auto full = std::chrono::steady_clock::now() + std::chrono::seconds(30);
  while (reconnects <= static_cast<int>(holders.size()) && std::chrono::steady_clock::now() < full)
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  const bool saturated = reconnects > static_cast<int>(holders.size());
  EXPECT_TRUE(saturated) << "the page never gave up a connection";
  for (int i = 0; saturated && i < 10; ++i) {
    SCOPED_TRACE(i);
    const auto start = std::chrono::steady_clock::now();
    const auto answer = Exchange("127.0.0.1", port, GetRequest("/status.json"), 5.0);
    EXPECT_EQ(answer.status, 200);
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(2));
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
  }
  done = true;
  attacker.join();
  for (Holder& h : holders)
    if (h.fd >= 0) close(h.fd);
}

}  // namespace
}  // namespace tavonet::statuspage
