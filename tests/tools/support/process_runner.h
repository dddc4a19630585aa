// SPDX-License-Identifier: MIT
// Running the tools as processes in tests: a command run to its end with its output captured
// and a time limit, and a background process (the simulator) stopped by its pid.
#ifndef TAVONET_TESTS_TOOLS_PROCESS_RUNNER_H
#define TAVONET_TESTS_TOOLS_PROCESS_RUNNER_H

#include <sys/types.h>

#include <map>
#include <optional>
#include <string>
#include <vector>

namespace tavonet::testing {

struct ProcessResult {
  int exitCode = -1;  // -1 when killed by a signal or the time limit
  bool timedOut = false;
  std::string out;
  std::string err;
};

// Environment changes for a child: a value sets the variable, nullopt removes it.
using EnvChanges = std::map<std::string, std::optional<std::string>>;

// Runs argv (argv[0] a path) in a new session (no controlling terminal), stdin from /dev/null,
// and waits up to timeoutSeconds (then SIGKILL).
ProcessResult RunProcess(const std::vector<std::string>& argv, const EnvChanges& env = {},
                         double timeoutSeconds = 30.0);

// A process left running: standard output to outFile, standard error to errFile.
class BackgroundProcess {
 public:
  // ownGroup: in a process group of its own, so that a test may stop it (SIGSTOP) without the
  // kernel waking it again: a stopped process in an orphaned group gets SIGHUP and SIGCONT when
  // any other member of that group ends.
  BackgroundProcess(const std::vector<std::string>& argv, const std::string& outFile,
                    const std::string& errFile, const EnvChanges& env = {}, bool ownGroup = false);
  ~BackgroundProcess();  // Stop()
  BackgroundProcess(const BackgroundProcess&) = delete;
  BackgroundProcess& operator=(const BackgroundProcess&) = delete;

  pid_t Pid() const { return pid_; }
  // The first whole line of outFile, waiting up to timeoutSeconds; "" when none came.
  std::string WaitFirstLine(double timeoutSeconds);
  // SIGTERM, then SIGKILL after 2 s; reaps. The exit code, or -1 after a signal.
  int Stop();
  // Waits up to timeoutSeconds for the process to end by itself and reaps it: its exit code,
  // -1 after a signal, or -2 when it still runs.
  int WaitExit(double timeoutSeconds);

 private:
  pid_t pid_ = -1;
  std::string outFile_;
};

// The contents of a file ("" when it cannot be read).
std::string ReadFileText(const std::string& path);
// Writes a file with mode 0600.
void WriteFileText(const std::string& path, const std::string& text);
// A fresh private temporary folder, and its removal with everything in it.
std::string MakeTempDir();
void RemoveTree(const std::string& path);

}  // namespace tavonet::testing

#endif  // TAVONET_TESTS_TOOLS_PROCESS_RUNNER_H
