// SPDX-License-Identifier: GPL-2.0-or-later
// SimulatorProcess: a tavonet-sim the demo starts, reads the first line of, and stops by pid.
#ifndef TAVONET_TOOLS_TAVONET_SIM_PROCESS_H
#define TAVONET_TOOLS_TAVONET_SIM_PROCESS_H

#include <sys/types.h>

#include <string>
#include <vector>

namespace tavonet::tool {

// The places searched for tavonet-sim: the explicit path, $TAVONET_SIM, the tool's folder, the
// build tree the tool was built in (only when it runs from there), then $PATH. Throws
// ToolError (kExitSimulator) when a path given there is no program, or none is found.
std::string FindSimulator(const std::string& explicitPath);

class SimulatorProcess {
 public:
  // Starts program with args; its standard output goes to outputFile and its standard error
  // to logFile. Waits up to timeoutSeconds for the first line of output and returns with it.
  // Throws ToolError (kExitSimulator) when it cannot start, exits, or prints nothing in time.
  SimulatorProcess(const std::string& program, const std::vector<std::string>& args,
                   const std::string& outputFile, const std::string& logFile,
                   double timeoutSeconds);
  // Stops it (Stop).
  ~SimulatorProcess();
  SimulatorProcess(const SimulatorProcess&) = delete;
  SimulatorProcess& operator=(const SimulatorProcess&) = delete;

  pid_t Pid() const { return pid_; }
  const std::string& FirstLine() const { return firstLine_; }
  // SIGTERM, up to 2 s to exit, then SIGKILL; reaps it. True when it ended on SIGTERM.
  bool Stop();

 private:
  pid_t pid_ = -1;
  std::string firstLine_;
};

}  // namespace tavonet::tool

#endif  // TAVONET_TOOLS_TAVONET_SIM_PROCESS_H
