// SPDX-License-Identifier: MIT
/* The plain C chunked client, written as a C programmer would: blocking sends, TCP_CORK. */
#define _GNU_SOURCE
#include "plain_client.h"

#include <arpa/inet.h>
#include <errno.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <stdio.h>
#include <string.h>
#include <sys/socket.h>
#include <time.h>
#include <unistd.h>

enum { kSendBuffer = 327680 };

static double now_seconds(void) {
  struct timespec ts;
  clock_gettime(CLOCK_MONOTONIC, &ts);
  return (double)ts.tv_sec + (double)ts.tv_nsec * 1e-9;
}

static int connect_loopback(int port) {
  int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) return -1;
  struct timeval timeout = {10, 0};
  setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &timeout, sizeof timeout);
  setsockopt(fd, SOL_SOCKET, SO_SNDTIMEO, &timeout, sizeof timeout);
  struct sockaddr_in address;
  memset(&address, 0, sizeof address);
  address.sin_family = AF_INET;
  address.sin_port = htons((uint16_t)port);
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  if (connect(fd, (struct sockaddr*)&address, sizeof address) != 0) {
    close(fd);
    return -1;
  }
  return fd;
}

static int send_all(int fd, const char* data, size_t length) {
  while (length > 0) {
    ssize_t n = send(fd, data, length, MSG_NOSIGNAL);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return -1;
    data += n;
    length -= (size_t)n;
  }
  return 0;
}

/* Reads until the end of a reply head; 0 when it is a 200. */
static int read_reply(int fd) {
  char reply[1024];
  size_t have = 0;
  while (have < sizeof reply - 1) {
    ssize_t n = recv(fd, reply + have, sizeof reply - 1 - have, 0);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    have += (size_t)n;
    reply[have] = '\0';
    if (strstr(reply, "\r\n\r\n") != NULL) break;
  }
  return have > 12 && memcmp(reply, "HTTP/1.1 200", 12) == 0 ? 0 : -1;
}

int plain_upload(int port, uint64_t size, size_t piece, const char* data, double* endSeconds,
                 char* error, size_t errorSize) {
  static unsigned upload_number = 0;
  int fd = connect_loopback(port);
  if (fd < 0) {
    snprintf(error, errorSize, "connect: %s", strerror(errno));
    return -1;
  }
  int buffer = kSendBuffer, one = 1, zero = 0;
  setsockopt(fd, SOL_SOCKET, SO_SNDBUF, &buffer, sizeof buffer);
  setsockopt(fd, IPPROTO_TCP, TCP_CORK, &one, sizeof one);

  char head[256];
  int headLength = snprintf(head, sizeof head,
                            "PUT /image/plain_%u.tvg HTTP/1.1\r\nHost: 127.0.0.1\r\n"
                            "transfer-encoding: chunked\r\ntn_ext_appr_img_size: %llX\r\n\r\n",
                            ++upload_number, (unsigned long long)size);
  int failed = send_all(fd, head, (size_t)headLength);
  for (uint64_t left = size; left > 0 && !failed;) {
    size_t n = left < piece ? (size_t)left : piece;
    char line[32];
    int lineLength = snprintf(line, sizeof line, "%zX\r\n", n);
    failed = send_all(fd, line, (size_t)lineLength) || send_all(fd, data, n) ||
             send_all(fd, "\r\n", 2);
    left -= n;
  }
  double end = now_seconds();
  if (!failed) failed = send_all(fd, "0\r\n\r\n", 5);
  /* Uncorking sends what is held back. */
  setsockopt(fd, IPPROTO_TCP, TCP_CORK, &zero, sizeof zero);
  if (failed) {
    snprintf(error, errorSize, "send: %s", strerror(errno));
    close(fd);
    return -1;
  }
  int result = read_reply(fd);
  *endSeconds = now_seconds() - end;
  if (result != 0) snprintf(error, errorSize, "no 200 reply");
  close(fd);
  return result;
}

int plain_query_status(int port) {
  static const char request[] =
      "GET /status/dyn_serverstatus_serverstatus.html HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n";
  int fd = connect_loopback(port);
  if (fd < 0) return -1;
  int result = send_all(fd, request, sizeof request - 1) == 0 ? read_reply(fd) : -1;
  close(fd);
  return result;
}
