// SPDX-License-Identifier: MIT
// Programs the benchmark drivers run and time, their output kept out of the tables.
#ifndef TAVONET_BENCH_CHILD_PROCESS_H
#define TAVONET_BENCH_CHILD_PROCESS_H

#include <sys/types.h>

#include <string>
#include <vector>

namespace tavonet::bench {

// Starts args (args[0] a path) with standard output to outFd (-1: /dev/null) and standard
// error to /dev/null: the child's pid, or -1 when fork failed. A child that cannot run args
// exits with 127.
pid_t Spawn(const std::vector<std::string>& args, int outFd);

}  // namespace tavonet::bench

#endif  // TAVONET_BENCH_CHILD_PROCESS_H
