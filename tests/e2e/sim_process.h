// SPDX-License-Identifier: MIT
// SimProcess: starts tavonet-sim as a child process on free ports, reads where it listens from
// its first output line and stops it again; its request log goes to a file a test can read.
#ifndef TAVONET_TESTS_E2E_SIM_PROCESS_H
#define TAVONET_TESTS_E2E_SIM_PROCESS_H

#include <sys/types.h>

#include <chrono>
#include <string>
#include <vector>

namespace tavonet::testing {

class SimProcess {
 public:
  SimProcess() = default;
  ~SimProcess();  // stops the simulator if still running
  SimProcess(const SimProcess&) = delete;
  SimProcess& operator=(const SimProcess&) = delete;

  // Starts the simulator with `args` (add "--port", "0" yourself, or rely on the default that
  // Start adds when no --port is given; discovery is off unless --discovery-port is given).
  // Waits at most 5 s for the first line. False with Error() set when it did not come up.
  bool Start(const std::vector<std::string>& args);
  // Sends SIGTERM and waits at most `limit`; then SIGKILL. True when it exited by itself with
  // status 0 within the limit.
  bool Stop(std::chrono::milliseconds limit = std::chrono::milliseconds(2000));

  unsigned HttpPort() const { return httpPort_; }
  unsigned DiscoveryPort() const { return discoveryPort_; }  // 0 when off
  const std::string& FirstLine() const { return firstLine_; }
  const std::string& Error() const { return error_; }
  // Everything the simulator wrote to standard error so far.
  std::string Log() const;
  pid_t Pid() const { return pid_; }

 private:
  pid_t pid_ = -1;
  unsigned httpPort_ = 0;
  unsigned discoveryPort_ = 0;
  std::string firstLine_;
  std::string error_;
  std::string logPath_;
};

}  // namespace tavonet::testing

#endif  // TAVONET_TESTS_E2E_SIM_PROCESS_H
