// SPDX-License-Identifier: MIT
// RawDriver: the same bytes as one plain TCP stream.
#include "raw_driver.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

#include "stats.h"

namespace tavonet::bench {

int ConnectLoopback(int port) {
  const int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) return -1;
  timeval timeout{10, 0};
  setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &timeout, sizeof timeout);
  setsockopt(fd, SOL_SOCKET, SO_SNDTIMEO, &timeout, sizeof timeout);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_port = htons(uint16_t(port));
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  if (connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
    close(fd);
    return -1;
  }
  return fd;
}

namespace {

bool SendAll(int fd, const char* data, size_t length) {
  while (length > 0) {
    const ssize_t n = send(fd, data, length, MSG_NOSIGNAL);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    data += n;
    length -= size_t(n);
  }
  return true;
}

// Reads until the peer closes; false on an error or time-out.
bool ReadToEnd(int fd) {
  char buffer[4096];
  for (;;) {
    const ssize_t n = recv(fd, buffer, sizeof buffer, 0);
    if (n < 0 && errno == EINTR) continue;
    if (n == 0) return true;
    if (n < 0) return false;
  }
}

}  // namespace

UploadResult RawDriver::Upload(uint64_t size, size_t piece, const char* data) {
  UploadResult result;
  const int fd = ConnectLoopback(rawPort_);
  if (fd < 0) {
    result.error = "connect failed";
    return result;
  }
  for (uint64_t left = size; left > 0;) {
    const size_t n = size_t(std::min<uint64_t>(left, piece));
    if (!SendAll(fd, data, n)) {
      result.error = std::string("send failed: ") + strerror(errno);
      close(fd);
      return result;
    }
    left -= n;
  }
  const double end = WallSeconds();
  shutdown(fd, SHUT_WR);
  result.ok = ReadToEnd(fd);
  result.endSeconds = WallSeconds() - end;
  if (!result.ok) result.error = "no close from the sink";
  close(fd);
  return result;
}

bool RawDriver::QueryStatus() {
  static const char kRequest[] =
      "GET /status/dyn_serverstatus_serverstatus.html HTTP/1.1\r\n"
      "Host: 127.0.0.1\r\n"
      "\r\n";
  const int fd = ConnectLoopback(httpPort_);
  if (fd < 0) return false;
  char reply[512];
  size_t have = 0;
  bool ok = SendAll(fd, kRequest, sizeof kRequest - 1);
  while (ok) {
    const ssize_t n = recv(fd, reply + have, sizeof reply - have, 0);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    have += size_t(n);
    if (have == sizeof reply) break;
  }
  close(fd);
  return ok && have > 12 && memcmp(reply, "HTTP/1.1 200", 12) == 0;
}

}  // namespace tavonet::bench
