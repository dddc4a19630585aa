// SPDX-License-Identifier: MIT
// RunRootDeletes and RunInfoVsCurl.
#include "lifecycle.h"

#include <dlfcn.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstring>
#include <random>
#include <thread>

#include "child_process.h"
#include "stats.h"
#include "tavonet/tavonet.h"

namespace tavonet::bench {

RootDeleteResult RunRootDeletes(const std::string& pluginPath, int count, double maxWaitSeconds) {
  RootDeleteResult result;
  void* handle = dlopen(pluginPath.c_str(), RTLD_NOW | RTLD_LOCAL);
  if (handle == nullptr) {
    result.error = std::string("dlopen: ") + dlerror();
    return result;
  }
  auto create =
      reinterpret_cast<TavoNETInterface_CreateProc>(dlsym(handle, "TavoNETInterface_Create"));
  std::mt19937 random(17);
  std::uniform_real_distribution<double> wait(0.0, maxWaitSeconds);
  for (int i = 0; i < count && create != nullptr; ++i) {
    ClientInterface* client = create();
    if (client == nullptr) {
      result.error = "TavoNETInterface_Create gave null";
      break;
    }
    std::this_thread::sleep_for(std::chrono::duration<double>(wait(random)));
    const double start = WallSeconds();
    delete client;
    result.seconds.push_back(WallSeconds() - start);
  }
  if (create == nullptr) result.error = "no TavoNETInterface_Create export";
  dlclose(handle);
  return result;
}

namespace {

// Wall seconds of one whole run of args; -1 when it did not exit with 0.
double TimeRun(const std::vector<std::string>& args) {
  const double start = WallSeconds();
  const pid_t pid = Spawn(args, -1);
  if (pid < 0) return -1;
  int status = 0;
  waitpid(pid, &status, 0);
  const double seconds = WallSeconds() - start;
  return WIFEXITED(status) && WEXITSTATUS(status) == 0 ? seconds : -1;
}

// Starts the simulator on 127.0.0.1 with a free port, read from its first line.
pid_t StartSimulator(const std::string& simulator, int* port) {
  int out[2];
  if (pipe2(out, O_CLOEXEC) != 0) return -1;
  const pid_t pid =
      Spawn({simulator, "--port", "0", "--no-discovery", "--user", "bench:bench-password"}, out[1]);
  close(out[1]);
  char line[256] = {};
  size_t have = 0;
  while (have < sizeof line - 1) {
    const ssize_t n = read(out[0], line + have, 1);
    if (n <= 0 || line[have] == '\n') break;
    ++have;
  }
  close(out[0]);
  unsigned value = 0;
  const char* at = std::strstr(line, "http=");
  const char* colon = at != nullptr ? std::strchr(at, ':') : nullptr;
  if (colon == nullptr || std::sscanf(colon + 1, "%u", &value) != 1 || value == 0) {
    if (pid > 0) {
      kill(pid, SIGTERM);
      waitpid(pid, nullptr, 0);
    }
    return -1;
  }
  *port = int(value);
  return pid;
}

}  // namespace

CommandTimesResult RunInfoVsCurl(const std::string& tavonet, const std::string& simulator,
                                 const std::string& pluginPath, int rounds) {
  CommandTimesResult result;
  int port = 0;
  const pid_t sim = StartSimulator(simulator, &port);
  if (sim < 0) {
    result.error = "tavonet-sim did not start";
    return result;
  }
  const std::string address = "127.0.0.1:" + std::to_string(port);
  const std::vector<std::string> tool = {tavonet, "info", address, "--library", pluginPath};
  const std::vector<std::string> curl = {
      "/usr/bin/curl", "-sf", "-o", "/dev/null",
      "http://" + address + "/status/dyn_serverstatus_serverstatus.html"};
  // One unmeasured run of each fills the page cache.
  TimeRun(tool);
  TimeRun(curl);
  for (int round = 0; round < rounds; ++round) {
    const bool toolFirst = round % 2 == 0;
    const double a = TimeRun(toolFirst ? tool : curl);
    const double b = TimeRun(toolFirst ? curl : tool);
    const double t = toolFirst ? a : b, c = toolFirst ? b : a;
    if (t < 0 || c < 0) {
      result.error = t < 0 ? "tavonet info failed" : "curl failed";
      break;
    }
    result.tool.push_back(t);
    result.curl.push_back(c);
    result.ratio.push_back(t / c);
  }
  kill(sim, SIGTERM);
  waitpid(sim, nullptr, 0);
  return result;
}

}  // namespace tavonet::bench
