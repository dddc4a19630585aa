// SPDX-License-Identifier: MIT
// Spawn: fork and execv, the argument vector made before the fork.
#include "child_process.h"

#include <fcntl.h>
#include <unistd.h>

namespace tavonet::bench {

pid_t Spawn(const std::vector<std::string>& args, int outFd) {
  std::vector<char*> argv;
  for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
  argv.push_back(nullptr);
  const pid_t pid = fork();
  if (pid != 0) return pid;
  const int null = open("/dev/null", O_RDWR);
  dup2(outFd >= 0 ? outFd : null, 1);
  dup2(null, 2);
  execv(argv[0], argv.data());
  _exit(127);
}

}  // namespace tavonet::bench
