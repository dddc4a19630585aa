// SPDX-License-Identifier: MIT
// Child processes for the tool tests.
#include "process_runner.h"

#include <fcntl.h>
#include <ftw.h>
#include <poll.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <thread>

namespace tavonet::testing {
namespace {

using Clock = std::chrono::steady_clock;

// Called in the child between fork and exec, so the test process keeps its own environment. A name
// without a value is removed, not set to empty.
void ApplyEnv(const EnvChanges& env) {
  for (const auto& [name, value] : env) {
    if (value) {
      ::setenv(name.c_str(), value->c_str(), 1);
    } else {
      ::unsetenv(name.c_str());
    }
  }
}

// The pointers borrow from argv's strings, so argv must outlive the result and stay unchanged.
// execv finds the end of the list by the final null pointer.
std::vector<char*> ArgvOf(const std::vector<std::string>& argv) {
  std::vector<char*> out;
  for (const std::string& a : argv) out.push_back(const_cast<char*>(a.c_str()));
  out.push_back(nullptr);
  return out;
}

}  // namespace

ProcessResult RunProcess(const std::vector<std::string>& argv, const EnvChanges& env,
                         double timeoutSeconds) {
  int outPipe[2], errPipe[2];
  // Close-on-exec keeps the pipe ends out of programs started elsewhere, which could otherwise
  // hold a write end open and delay end of file. The copies dup2 makes in the child lack the flag
  // and survive execv.
  if (::pipe2(outPipe, O_CLOEXEC) != 0 || ::pipe2(errPipe, O_CLOEXEC) != 0) {
    throw std::runtime_error("pipe failed");
  }
  std::vector<char*> args = ArgvOf(argv);
  const pid_t pid = ::fork();
  if (pid == 0) {
    ::setsid();
    ApplyEnv(env);
    const int null = ::open("/dev/null", O_RDONLY);
    ::dup2(null, STDIN_FILENO);
    ::dup2(outPipe[1], STDOUT_FILENO);
    ::dup2(errPipe[1], STDERR_FILENO);
    ::execv(args[0], args.data());
    ::_exit(127);
  }
  ::close(outPipe[1]);
  ::close(errPipe[1]);
  // The parent's write ends are closed by now; while it held them, read would never report end of
  // file.
  ProcessResult result;
  const auto deadline = Clock::now() + std::chrono::milliseconds(static_cast<long>(timeoutSeconds * 1000));
  pollfd fds[2] = {{outPipe[0], POLLIN, 0}, {errPipe[0], POLLIN, 0}};
  std::string* sinks[2] = {&result.out, &result.err};
  int open = 2;
  while (open > 0) {
    // Taken anew each round, so the limit covers the whole run and not each wait. After a time-out
    // the output read so far is kept.
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now());
    if (left.count() <= 0) {
      result.timedOut = true;
      ::kill(pid, SIGKILL);
      break;
    }
    // An interrupted poll comes back here with the time left worked out again.
    if (::poll(fds, 2, static_cast<int>(left.count())) < 0) continue;
    for (int i = 0; i < 2; ++i) {
      // A hang-up also leads to read, because data may still be in the pipe: 10000 waiting bytes
      // come as 4096, 4096 and 1808 before a read of 0 closes the stream. poll ignores entries
      // whose fd is -1.
      if (fds[i].fd < 0 || (fds[i].revents & (POLLIN | POLLHUP | POLLERR)) == 0) continue;
      char buffer[4096];
      const ssize_t n = ::read(fds[i].fd, buffer, sizeof buffer);
      if (n > 0) {
        sinks[i]->append(buffer, static_cast<size_t>(n));
      } else {
        ::close(fds[i].fd);
        fds[i].fd = -1;
        --open;
      }
    }
  }
  for (pollfd& f : fds) {
    if (f.fd >= 0) ::close(f.fd);
  }
  int status = 0;
  ::waitpid(pid, &status, 0);
  // -1 stands for a time-out or death by a signal; 127 is what the child returns when execv fails.
  result.exitCode = WIFEXITED(status) && !result.timedOut ? WEXITSTATUS(status) : -1;
  return result;
}

// Output goes to files, so nobody has to read along and the child cannot block on a full pipe.
BackgroundProcess::BackgroundProcess(const std::vector<std::string>& argv,
                                     const std::string& outFile, const std::string& errFile,
                                     const EnvChanges& env, bool ownGroup)
    : outFile_(outFile) {
  std::vector<char*> args = ArgvOf(argv);
  const int out = ::open(outFile.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
  const int err = ::open(errFile.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
  pid_ = ::fork();
  if (pid_ == 0) {
    // The child leads a group of its own, so signals sent to the test's group do not reach it.
    if (ownGroup) ::setpgid(0, 0);
    ApplyEnv(env);
    const int null = ::open("/dev/null", O_RDONLY);
    ::dup2(null, STDIN_FILENO);
    ::dup2(out, STDOUT_FILENO);
    ::dup2(err, STDERR_FILENO);
    ::execv(args[0], args.data());
    ::_exit(127);
  }
  ::close(out);
  ::close(err);
}

BackgroundProcess::~BackgroundProcess() { Stop(); }

std::string BackgroundProcess::WaitFirstLine(double timeoutSeconds) {
  const auto deadline = Clock::now() + std::chrono::milliseconds(static_cast<long>(timeoutSeconds * 1000));
  while (Clock::now() < deadline) {
    const std::string text = ReadFileText(outFile_);
    const size_t end = text.find('\n');
    // Only a line with its newline counts, so a half-written one is never returned.
    if (end != std::string::npos) return text.substr(0, end);
    int status = 0;
    if (pid_ > 0 && ::waitpid(pid_, &status, WNOHANG) == pid_) {
      // The child ended early and has been reaped. Its number may be used again by the system, so
      // pid_ is cleared and a later Stop() signals nobody.
      pid_ = -1;
      return "";
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  return "";
}

// Asks with SIGTERM, waits up to 100 times 20 ms, about 2 s, then kills. Returns the exit status,
// or -1 after death by a signal or when there is no child left, which makes a second call
// harmless.
int BackgroundProcess::Stop() {
  if (pid_ <= 0) return -1;
  ::kill(pid_, SIGTERM);
  int status = 0;
  bool ended = false;
  for (int i = 0; i < 100 && !ended; ++i) {
    ended = ::waitpid(pid_, &status, WNOHANG) == pid_;
    if (!ended) std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  if (!ended) {
    ::kill(pid_, SIGKILL);
    ::waitpid(pid_, &status, 0);
  }
  pid_ = -1;
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

int BackgroundProcess::WaitExit(double timeoutSeconds) {
  if (pid_ <= 0) return -1;
  const auto deadline = Clock::now() + std::chrono::milliseconds(static_cast<long>(timeoutSeconds * 1000));
  int status = 0;
  while (::waitpid(pid_, &status, WNOHANG) != pid_) {
    // -2 means still running: pid_ is kept, so the caller can wait again or call Stop().
    if (Clock::now() >= deadline) return -2;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  pid_ = -1;
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// A file that cannot be opened reads as empty text, which lets callers poll for output before the
// file exists.
std::string ReadFileText(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

void WriteFileText(const std::string& path, const std::string& text) {
  const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
  if (fd < 0) throw std::runtime_error("cannot write " + path);
  const bool ok = ::write(fd, text.data(), text.size()) == static_cast<ssize_t>(text.size());
  ::close(fd);
  if (!ok) throw std::runtime_error("cannot write " + path);
}

std::string MakeTempDir() {
  const char* base = std::getenv("TMPDIR");
  // TMPDIR unset or empty means /tmp. mkdtemp writes the final name over the X's, so the string
  // must be modifiable.
  std::string pattern = std::string(base != nullptr && *base != 0 ? base : "/tmp") + "/tvn-tool-test-XXXXXX";
  if (::mkdtemp(pattern.data()) == nullptr) throw std::runtime_error("mkdtemp failed");
  return pattern;
}

void RemoveTree(const std::string& path) {
  // Depth first, since a folder can be removed only once it is empty. Symbolic links are removed
  // themselves and not followed, so nothing outside the tree is touched.
  const auto remove = [](const char* p, const struct stat*, int, struct FTW*) { return ::remove(p); };
  ::nftw(path.c_str(), remove, 16, FTW_DEPTH | FTW_PHYS);
}

}  // namespace tavonet::testing
