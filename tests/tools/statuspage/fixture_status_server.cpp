// SPDX-License-Identifier: MIT
// Serves a status document read from a file with the status page, for the browser test and the
// benchmarks: prints the page's address (and the sign-in link, with a token) on standard output,
// then serves until SIGTERM or SIGINT, or --seconds run out.
//
//   fixture_status_server DOCUMENT.json [--listen ADDRESS:PORT] [--token-file FILE] [--seconds N]
#include <signal.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iostream>
#include <string>
#include <thread>

#include <nlohmann/json.hpp>

#include "statuspage/access_guard.h"
#include "statuspage/listen_address.h"
#include "statuspage/status_server.h"

namespace {

volatile sig_atomic_t stopped = 0;
void OnStop(int) { stopped = 1; }

}  // namespace

int main(int argc, char** argv) {
  using namespace tavonet::statuspage;
  if (argc < 2) {
    std::fprintf(stderr, "usage: %s DOCUMENT.json [--listen A:P] [--token-file F] [--seconds N]\n", argv[0]);
    return 2;
  }
  std::string listen = "127.0.0.1:0", tokenFile;
  double seconds = 120;
  for (int i = 2; i + 1 < argc; i += 2) {
    if (std::strcmp(argv[i], "--listen") == 0) listen = argv[i + 1];
    else if (std::strcmp(argv[i], "--token-file") == 0) tokenFile = argv[i + 1];
    else if (std::strcmp(argv[i], "--seconds") == 0) seconds = std::atof(argv[i + 1]);
  }
  std::ifstream file(argv[1]);
  const nlohmann::json document = nlohmann::json::parse(file, nullptr, false);
  if (document.is_discarded()) {
    std::fprintf(stderr, "%s is not JSON\n", argv[1]);
    return 1;
  }
  ListenAddress address;
  if (const std::string error = ParseListenAddress(listen, &address); !error.empty()) {
    std::fprintf(stderr, "%s\n", error.c_str());
    return 1;
  }
  std::string token;
  if (!tokenFile.empty())
    if (const std::string error = ReadTokenFile(tokenFile, &token); !error.empty()) {
      std::fprintf(stderr, "%s\n", error.c_str());
      return 1;
    }
  StatusServer server(address, [&] { return document; }, token);
  if (const std::string error = server.Start(); !error.empty()) {
    std::fprintf(stderr, "%s\n", error.c_str());
    return 1;
  }
  signal(SIGTERM, OnStop);
  signal(SIGINT, OnStop);
  std::cout << server.PageUrl() << std::endl;
  if (!token.empty()) std::cout << server.SignInUrl() << std::endl;
  const auto end = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
  while (!stopped && std::chrono::steady_clock::now() < end)
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  server.Stop();
  return 0;
}
