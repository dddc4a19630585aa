// SPDX-License-Identifier: MIT
// A small HTTP/1.1 client over raw sockets for the status page's tests: the whole request text
// goes out as given (so a test can send any method or header), the reply is read to its end.
#ifndef TAVONET_TESTS_STATUSPAGE_HTTP_PROBE_H
#define TAVONET_TESTS_STATUSPAGE_HTTP_PROBE_H

#include <string>

namespace tavonet::testing {

struct HttpAnswer {
  int status = 0;          // 0 when no status line came
  std::string head;        // status line and headers, CRLFs kept
  std::string body;
};

// A connected TCP socket to ip:port, bound first to sourceIp when not null (127.0.0.2, ...: a
// client address other than the tests' own); -1 on failure.
int ConnectFrom(const char* sourceIp, const std::string& ip, int port);

// Sends request on a new connection and reads until the server closes it or timeoutSeconds pass.
HttpAnswer Exchange(const std::string& ip, int port, const std::string& request,
                    double timeoutSeconds = 10.0, const char* sourceIp = nullptr);

// "GET path HTTP/1.1" with Host: 127.0.0.1 and Connection: close, plus extraHeaders (each line
// ending in CRLF).
std::string GetRequest(const std::string& path, const std::string& extraHeaders = "",
                       const std::string& method = "GET");

// The value of the first header called name (case-insensitive), "" when absent.
std::string HeaderOf(const HttpAnswer& answer, const std::string& name);

}  // namespace tavonet::testing

#endif  // TAVONET_TESTS_STATUSPAGE_HTTP_PROBE_H
