// SPDX-License-Identifier: GPL-2.0-or-later
// Starting and stopping the demo's simulator.
#include "sim_process.h"

#include "plugin_library.h"
#include "text.h"
#include "tool_error.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <thread>

namespace tavonet::tool {
namespace {

// The regular-file test matters because access with X_OK also succeeds on a folder that may be
// searched.
bool IsExecutable(const std::string& path) {
  struct stat st {};
  return ::stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode) && ::access(path.c_str(), X_OK) == 0;
}

// Used to quote the simulator's last words from its log. Blank lines are passed over, and a file
// that cannot be opened gives "".
std::string LastLineOf(const std::string& path) {
  std::ifstream in(path);
  std::string line, last;
  while (std::getline(in, line)) {
    if (!line.empty()) last = line;
  }
  return last;
}

// A program the user named: it must be one, not a folder or a missing file.
std::string NamedProgram(const std::string& path, const std::string& namedBy) {
  struct stat st {};
  // The tests run from the most specific message to the least: a missing path is explained by
  // errno, then a folder is named as such, and what remains is simply not executable.
  if (::stat(path.c_str(), &st) != 0) {
    throw ToolError(kExitSimulator, namedBy + " " + Printable(path) + ": " + std::strerror(errno));
  }
  if (S_ISDIR(st.st_mode)) {
    throw ToolError(kExitSimulator, namedBy + " " + Printable(path) + " is a directory, not a program");
  }
  if (!IsExecutable(path)) {
    throw ToolError(kExitSimulator, namedBy + " " + Printable(path) + " is not an executable program");
  }
  return path;
}

}  // namespace

std::string FindSimulator(const std::string& explicitPath) {
  // A path the user gave is final: if it is no program, NamedProgram throws and the search does
  // not go on to the places below, so a mistyped path cannot silently start another simulator.
  if (!explicitPath.empty()) return NamedProgram(explicitPath, "--simulator");
  if (const char* env = std::getenv("TAVONET_SIM"); env != nullptr && *env != 0) {
    return NamedProgram(env, "TAVONET_SIM");
  }
  const std::string dir = ExecutableDir();
  if (!dir.empty() && IsExecutable(dir + "/tavonet-sim")) return dir + "/tavonet-sim";
#ifdef TAVONET_BUILD_TREE_SIM
  // The build-tree path is fixed at compile time, so it is tried only when the tool itself runs
  // from that tree; an installed copy skips it.
  if (RunsFromBuildTree() && IsExecutable(TAVONET_BUILD_TREE_SIM)) {
    return TAVONET_BUILD_TREE_SIM;
  }
#endif
  if (const char* path = std::getenv("PATH"); path != nullptr) {
    std::string rest = path;
    while (!rest.empty()) {
      // Takes one entry per turn: "/a:/b" yields "/a" and leaves "/b", where find returns npos,
      // substr takes the whole rest and the loop ends. Empty entries are skipped, so the current
      // folder is not searched through them.
      const size_t colon = rest.find(':');
      const std::string entry = rest.substr(0, colon);
      if (!entry.empty() && IsExecutable(entry + "/tavonet-sim")) return entry + "/tavonet-sim";
      if (colon == std::string::npos) break;
      rest.erase(0, colon + 1);
    }
  }
  throw ToolError(kExitSimulator, "tavonet-sim not found; name it with --simulator or TAVONET_SIM");
}

SimulatorProcess::SimulatorProcess(const std::string& program,
                                   const std::vector<std::string>& args,
                                   const std::string& outputFile, const std::string& logFile,
                                   double timeoutSeconds) {
  // Close-on-exec applies to these descriptors but not to the copies dup2 makes in the child, so
  // the simulator keeps only its standard streams from them. Truncating matters too: an old first
  // line would be taken for the new simulator's.
  const int out = ::open(outputFile.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
  const int log = ::open(logFile.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
  if (out < 0 || log < 0) {
    if (out >= 0) ::close(out);
    if (log >= 0) ::close(log);
    throw ToolError(kExitSimulator, std::string("cannot create the simulator's files: ") +
                                        std::strerror(errno));
  }
  // Built before the fork, so the child only has to make system calls. The pointers refer to
  // program and args, which outlive the exec, and execv needs the closing null.
  std::vector<char*> argv;
  argv.push_back(const_cast<char*>(program.c_str()));
  for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
  argv.push_back(nullptr);

  const pid_t parent = ::getpid();
  pid_ = ::fork();
  if (pid_ == 0) {
    // The simulator ends with the tool, however the tool ends (a signal, a kill, a crash).
    ::prctl(PR_SET_PDEATHSIG, SIGTERM);
    // If the tool died between fork and prctl, the death signal would never come. A changed parent
    // pid reveals that, and the child leaves at once.
    if (::getppid() != parent) ::_exit(127);
    ::dup2(out, STDOUT_FILENO);
    ::dup2(log, STDERR_FILENO);
    const int null = ::open("/dev/null", O_RDONLY);
    if (null >= 0) ::dup2(null, STDIN_FILENO);
    ::execv(program.c_str(), argv.data());
    ::_exit(127);
  }
  ::close(out);
  ::close(log);
  if (pid_ < 0) {
    throw ToolError(kExitSimulator, std::string("cannot start tavonet-sim: ") + std::strerror(errno));
  }
  const auto deadline = std::chrono::steady_clock::now() +
                        std::chrono::milliseconds(static_cast<long>(timeoutSeconds * 1000));
  for (;;) {
    std::ifstream in(outputFile);
    std::string line;
    // getline also returns an unfinished last line, but then sets eof. Requiring no eof accepts
    // the line only once its newline is written, so a half-written "80" of "8080" is not taken.
    // The file is opened afresh on each turn.
    if (std::getline(in, line) && !in.eof()) {
      firstLine_ = line;
      return;
    }
    int status = 0;
    if (::waitpid(pid_, &status, WNOHANG) == pid_) {
      // waitpid has reaped the child, so its pid may be reused by another process; clearing it
      // keeps Stop from signalling a stranger.
      pid_ = -1;
      const std::string why = LastLineOf(logFile);
      throw ToolError(kExitSimulator,
                      "tavonet-sim " + Printable(program) + " ended at once" +
                          (why.empty() ? std::string() : ": " + Printable(why)));
    }
    if (std::chrono::steady_clock::now() >= deadline) {
      // The destructor does not run for an object whose constructor throws, so the child must be
      // stopped here or it would keep running.
      Stop();
      throw ToolError(kExitSimulator, "tavonet-sim printed no ports within " +
                                          std::to_string(static_cast<int>(timeoutSeconds)) + " s");
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
}

SimulatorProcess::~SimulatorProcess() { Stop(); }

bool SimulatorProcess::Stop() {
  // Covers a process already stopped and a failed fork. It also keeps kill from getting 0 or -1,
  // which would signal a whole group or every process it may reach.
  if (pid_ <= 0) return false;
  ::kill(pid_, SIGTERM);
  int status = 0;
  bool ended = false;
  // 100 turns of 20 ms make the 2 s of grace. After SIGKILL the wait may block, since that signal
  // cannot be caught or ignored.
  for (int i = 0; i < 100; ++i) {
    if (::waitpid(pid_, &status, WNOHANG) == pid_) {
      ended = true;
      break;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  if (!ended) {
    ::kill(pid_, SIGKILL);
    ::waitpid(pid_, &status, 0);
  }
  pid_ = -1;
  return ended;
}

}  // namespace tavonet::tool
