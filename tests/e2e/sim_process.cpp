// SPDX-License-Identifier: MIT
// SimProcess: the simulator as a child process of a test.
#include "sim_process.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <thread>

// Runs the simulator as a child process and learns its ports from the first line it prints. Start
// connects the child's standard output to a pipe and its standard error to a temporary log file;
// Stop sends SIGTERM and, past the limit, SIGKILL. A positive pid_ means there is a child to reap,
// and Stop resets it to -1. The log can be read after Stop, until the destructor removes it.
extern char** environ;

namespace tavonet::testing {

SimProcess::~SimProcess() {
  if (pid_ > 0) Stop();
  if (!logPath_.empty()) ::unlink(logPath_.c_str());
}

bool SimProcess::Start(const std::vector<std::string>& args) {
  std::vector<std::string> argv{TAVONET_SIM_PATH};
  argv.insert(argv.end(), args.begin(), args.end());
  if (std::find(args.begin(), args.end(), "--port") == args.end()) {
    argv.push_back("--port");
    argv.push_back("0");
  }
  if (std::find(args.begin(), args.end(), "--discovery-port") == args.end()) {
    argv.push_back("--no-discovery");
  }
  char logTemplate[] = "/tmp/tavonet-sim-log-XXXXXX";
  int logFd = ::mkstemp(logTemplate);
  if (logFd < 0) {
    error_ = "no log file";
    return false;
  }
  logPath_ = logTemplate;
  int out[2];
  // Close-on-exec keeps the pipe's own descriptors out of the child; the copies made by dup2 as 1
  // and 2 do not inherit the flag.
  if (::pipe2(out, O_CLOEXEC) != 0) {
    ::close(logFd);
    error_ = "no pipe";
    return false;
  }
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, out[1], 1);
  posix_spawn_file_actions_adddup2(&actions, logFd, 2);
  std::vector<char*> raw;
  // These pointers lead into argv's strings, so argv must stay unchanged until the spawn.
  for (std::string& a : argv) raw.push_back(a.data());
  raw.push_back(nullptr);
  int rc = ::posix_spawn(&pid_, raw[0], &actions, nullptr, raw.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  ::close(out[1]);
  ::close(logFd);
  if (rc != 0) {
    ::close(out[0]);
    pid_ = -1;
    error_ = "cannot start " + argv[0];
    return false;
  }
  // First line, at most 5 s.
  const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(5);
  std::string line;
  while (line.find('\n') == std::string::npos && std::chrono::steady_clock::now() < until) {
    pollfd p{out[0], POLLIN, 0};
    if (::poll(&p, 1, 100) <= 0) continue;
    char buffer[256];
    ssize_t n = ::read(out[0], buffer, sizeof buffer);
    // The parent has closed its write end, so a child that exits early gives end of file here and
    // the 5 s are not waited out.
    if (n <= 0) break;
    line.append(buffer, static_cast<std::size_t>(n));
  }
  ::close(out[0]);
  if (line.find('\n') == std::string::npos) {
    error_ = "no first line from the simulator; log: " + Log();
    Stop();
    return false;
  }
  firstLine_ = line.substr(0, line.find('\n'));
  unsigned http = 0;
  char discovery[16] = {0};
  if (std::sscanf(firstLine_.c_str(), "tavonet-sim http=%*[^:]:%u discovery=%15s", &http, discovery) != 2) {
    error_ = "unexpected first line: " + firstLine_;
    Stop();
    return false;
  }
  httpPort_ = http;
  discoveryPort_ = std::string(discovery) == "off" ? 0 : static_cast<unsigned>(std::atoi(discovery));
  return true;
}

bool SimProcess::Stop(std::chrono::milliseconds limit) {
  if (pid_ <= 0) return false;
  ::kill(pid_, SIGTERM);
  const auto until = std::chrono::steady_clock::now() + limit;
  int status = 0;
  bool exited = false;
  while (std::chrono::steady_clock::now() < until) {
    // Returns 0 while the child is still running.
    pid_t r = ::waitpid(pid_, &status, WNOHANG);
    if (r == pid_) {
      exited = true;
      break;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  if (!exited) {
    ::kill(pid_, SIGKILL);
    ::waitpid(pid_, &status, 0);
  }
  pid_ = -1;
  // A child that had to be killed counts as a failure, as does a non-zero exit code.
  return exited && WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

std::string SimProcess::Log() const {
  std::ifstream in(logPath_);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

}  // namespace tavonet::testing
