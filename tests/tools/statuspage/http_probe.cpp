// SPDX-License-Identifier: MIT
// The raw-socket HTTP client of the status page's tests.
#include "http_probe.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <strings.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <cstring>

namespace tavonet::testing {

// Sends ready-made request text over plain IPv4 sockets and splits what comes back into status,
// head and body. A test builds the text with GetRequest or by hand, Exchange opens a socket
// through ConnectFrom, writes, reads and closes it, and HeaderOf then searches the stored head. No
// state outlives a call. Whoever calls ConnectFrom directly owns the descriptor and has to close
// it.
int ConnectFrom(const char* sourceIp, const std::string& ip, int port) {
  const int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) return -1;
  if (sourceIp != nullptr) {
    sockaddr_in source{};
    source.sin_family = AF_INET;
    inet_pton(AF_INET, sourceIp, &source.sin_addr);
    if (bind(fd, reinterpret_cast<sockaddr*>(&source), sizeof source) != 0) {
      close(fd);
      return -1;
    }
  }
  sockaddr_in target{};
  target.sin_family = AF_INET;
  target.sin_port = htons(static_cast<uint16_t>(port));
  inet_pton(AF_INET, ip.c_str(), &target.sin_addr);
  if (connect(fd, reinterpret_cast<sockaddr*>(&target), sizeof target) != 0) {
    close(fd);
    return -1;
  }
  return fd;
}

// Without a connection the default answer comes back: status 0 and empty text. Content-Length is
// not read, so the reply ends when the peer closes, and a connection kept open is read until the
// deadline.
HttpAnswer Exchange(const std::string& ip, int port, const std::string& request,
                    double timeoutSeconds, const char* sourceIp) {
  HttpAnswer answer;
  const int fd = ConnectFrom(sourceIp, ip, port);
  if (fd < 0) return answer;
  const auto end = std::chrono::steady_clock::now() + std::chrono::duration<double>(timeoutSeconds);
  size_t sent = 0;
  while (sent < request.size()) {
    // MSG_NOSIGNAL makes writing to a closed peer an error here instead of a SIGPIPE that would
    // end the test process. The loop then stops, and a reply already sent can still be read.
    const ssize_t n = send(fd, request.data() + sent, request.size() - sent, MSG_NOSIGNAL);
    if (n <= 0) break;
    sent += static_cast<size_t>(n);
  }
  std::string all;
  char buffer[16384];
  for (;;) {
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
        end - std::chrono::steady_clock::now()).count();
    if (left <= 0) break;
    pollfd p{fd, POLLIN, 0};
    if (poll(&p, 1, static_cast<int>(left)) <= 0) break;
    const ssize_t n = recv(fd, buffer, sizeof buffer, 0);
    if (n <= 0) break;
    all.append(buffer, static_cast<size_t>(n));
  }
  close(fd);
  const auto split = all.find("\r\n\r\n");
  // The + 2 keeps the last header's CRLF and drops the blank line, so each complete header line in
  // head ends in CRLF.
  answer.head = all.substr(0, split == std::string::npos ? all.size() : split + 2);
  if (split != std::string::npos) answer.body = all.substr(split + 4);
  if (answer.head.compare(0, 9, "HTTP/1.1 ") == 0 || answer.head.compare(0, 9, "HTTP/1.0 ") == 0)
    answer.status = std::atoi(answer.head.c_str() + 9);
  return answer;
}

std::string GetRequest(const std::string& path, const std::string& extraHeaders,
                       const std::string& method) {
  return method + " " + path + " HTTP/1.1\r\nHost: 127.0.0.1\r\nConnection: close\r\n" +
         extraHeaders + "\r\n";
}

std::string HeaderOf(const HttpAnswer& answer, const std::string& name) {
  size_t at = answer.head.find("\r\n");
  while (at != std::string::npos && at + 2 < answer.head.size()) {
    const size_t start = at + 2;
    const size_t end = answer.head.find("\r\n", start);
    const std::string line = answer.head.substr(start, end - start);
    const auto colon = line.find(':');
    // The colon must sit right after the name, so "Content" does not match "Content-Type:
    // text/html".
    if (colon == name.size() && strncasecmp(line.c_str(), name.c_str(), name.size()) == 0) {
      const auto value = line.find_first_not_of(' ', colon + 1);
      return value == std::string::npos ? "" : line.substr(value);
    }
    at = end;
  }
  return "";
}

}  // namespace tavonet::testing
