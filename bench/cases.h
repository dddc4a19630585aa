// SPDX-License-Identifier: MIT
// The benchmark cases: each runs every driver against the same sink in interleaved rounds
// (the drivers' order turns by one each round) and keeps one result per driver and round.
#ifndef TAVONET_BENCH_CASES_H
#define TAVONET_BENCH_CASES_H

#include <cstdint>
#include <string>
#include <vector>

#include "driver.h"
#include "sink_server.h"

namespace tavonet::bench {

// One measured upload. ok also requires that the sink counted exactly the bytes sent and saw
// no error.
struct UploadSample {
  bool ok = false;
  double seconds = 0;     // wall time of the whole upload (connect to reply)
  double cpuSeconds = 0;  // CPU time of this process during it
  double sinkShare = 0;   // the sink process's CPU time over the wall time
  double endSeconds = 0;  // end of body to reply (EndData)
  std::string error;
};

// One big upload per driver and round: samples[driver][round].
struct ThroughputResult {
  uint64_t size = 0;
  size_t piece = 0;
  std::vector<std::vector<UploadSample>> samples;
};
ThroughputResult RunThroughput(SinkServer& sink, const std::vector<Driver*>& drivers,
                               uint64_t size, size_t piece, int rounds, const char* data);

// count back-to-back uploads per driver and round; endSeconds[driver][round] holds each
// upload's end time; errors[driver] the first failure, if any.
struct SmallUploadsResult {
  int count = 0;
  uint64_t size = 0;
  size_t piece = 0;
  std::vector<std::vector<std::vector<double>>> endSeconds;
  std::vector<std::vector<double>> sinkShare;  // [driver][round], over the whole batch
  std::vector<std::string> errors;
};
SmallUploadsResult RunSmallUploads(SinkServer& sink, const std::vector<Driver*>& drivers,
                                   int count, uint64_t size, size_t piece, int rounds,
                                   const char* data);

// count status queries per driver and round: perSecond[driver][round], and the querying
// process's CPU time per query in microseconds, cpuMicros[driver][round].
struct QueryResult {
  int count = 0;
  std::vector<std::vector<double>> perSecond;
  std::vector<std::vector<double>> cpuMicros;
  std::vector<std::string> errors;
};
QueryResult RunQueries(SinkServer& sink, const std::vector<Driver*>& drivers, int count,
                       int rounds);

// Peak resident memory (ru_maxrss, KiB) of a child process that loads the driver and
// uploads one image of the given size; -1 when the child failed.
long PeakMemoryKiB(const std::vector<std::string>& childArguments);

}  // namespace tavonet::bench

#endif  // TAVONET_BENCH_CASES_H
