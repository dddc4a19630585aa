// SPDX-License-Identifier: MIT
// Shared pieces of the tool tests: paths of the built programs, a simulator started per test
// on loopback, and the files a burn needs.
#ifndef TAVONET_TESTS_TOOLS_TOOL_FIXTURE_H
#define TAVONET_TESTS_TOOLS_TOOL_FIXTURE_H

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "process_runner.h"

namespace tavonet::testing {

// tavonet, tavonet-sim ($TAVONET_TEST_SIM overrides) and libTavoNET.so as built.
std::string ToolPath();
std::string SimPath();
std::string PluginPath();

// True inside the private network namespace (creating the plug-in's client broadcasts).
bool InPrivateNamespace();
#define TAVONET_REQUIRE_NETNS()                                                  \
  do {                                                                           \
    if (!::tavonet::testing::InPrivateNamespace())                               \
      GTEST_SKIP() << "needs the private network namespace (scripts/netns-run)"; \
  } while (0)

// A random text of n letters and digits.
std::string RandomText(size_t n);
// n random bytes.
std::string RandomBytes(size_t n);
// A 24-bit BMP of w x h pixels, written byte by byte here (not by the tool).
std::string SmallBmp(int w, int h);
// A loopback port nothing listens on (bound, read back, closed).
int ClosedLoopbackPort();
// The lines of a text, without their ends.
std::vector<std::string> Lines(const std::string& text);

// One tavonet-sim for a test: users alice (burn right 0) and bob (burn right 1) from a users
// file, a spool folder, HTTP on 127.0.0.1 port 0, discovery off unless asked for.
class Sim {
 public:
  explicit Sim(std::vector<std::string> extraArgs = {}, bool discovery = false);
  ~Sim();
  bool Started() const { return port_ > 0; }
  int Port() const { return port_; }
  pid_t Pid() const { return process_->Pid(); }
  std::string Address() const { return "127.0.0.1:" + std::to_string(port_); }
  const std::string& Dir() const { return dir_; }
  std::string Spool() const { return dir_ + "/spool"; }
  std::string Log() const { return ReadFileText(dir_ + "/sim.err"); }
  const std::string& Password() const { return password_; }
  const std::vector<std::string>& Argv() const { return argv_; }
  const std::string& FirstLine() const { return firstLine_; }

 private:
  std::string dir_;
  std::string password_;
  std::vector<std::string> argv_;
  std::unique_ptr<BackgroundProcess> process_;
  std::string firstLine_;
  int port_ = -1;
};

// A loopback listener whose queue is full: a connect to it is never answered.
class SilentServer {
 public:
  SilentServer();
  ~SilentServer();
  SilentServer(const SilentServer&) = delete;
  SilentServer& operator=(const SilentServer&) = delete;
  // "127.0.0.1:PORT", or "" when the listener could not be made.
  const std::string& Address() const { return address_; }

 private:
  int listener_ = -1;
  std::vector<int> fillers_;
  std::string address_;
};

// Readers of label bitmaps that are not ours. What Python's struct module reads in the BMP
// headers of path: "BM <size right> <offset> <info header> <width> <height> <planes> <bits>
// <compression> <rows right>" ("BM True 54 40 600 480 1 24 0 True" for a 24-bit 600 x 480).
std::string BmpHeaderByPython(const std::string& path);
// What ImageMagick's identify says of path: format, size, depth, channels, pixel signature.
std::string IdentifySays(const std::string& path);

// Runs tavonet with args; TAVONET_PASSWORD is removed unless env sets it.
ProcessResult RunTool(const std::vector<std::string>& args, EnvChanges env = {},
                      double timeoutSeconds = 60.0);

}  // namespace tavonet::testing

#endif  // TAVONET_TESTS_TOOLS_TOOL_FIXTURE_H
