// SPDX-License-Identifier: MIT
// The benchmark cases, run in interleaved rounds against one sink.
#include "cases.h"

#include <fcntl.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>

#include "stats.h"

namespace tavonet::bench {

namespace {

// Measures upload drivers against a sink by reading clocks and sink counters before and after the
// work and keeping the differences. MeasureUpload times one upload and turns a driver's success
// into a failure when the sink's counters disagree. RunThroughput and RunSmallUploads build on it,
// while RunQueries does its own timing and compares the sink's query count. These three skip null
// drivers but keep their slots, so result indexes match the driver list. PeakMemoryKiB stands
// apart: it runs this same executable again as a child and reads that child's memory use.
UploadSample MeasureUpload(SinkServer& sink, Driver& driver, uint64_t size, size_t piece,
                           const char* data) {
  UploadSample sample;
  // The readings nest: sink snapshots outermost, then CPU time, then wall time right around the
  // upload. The cost of taking a snapshot therefore stays out of seconds and cpuSeconds.
  const SinkSnapshot before = sink.Snapshot();
  const double cpu0 = ProcessCpuSeconds();
  const double wall0 = WallSeconds();
  const UploadResult r = driver.Upload(size, piece, data);
  const double wall1 = WallSeconds();
  const double cpu1 = ProcessCpuSeconds();
  const SinkSnapshot after = sink.Snapshot();
  sample.seconds = wall1 - wall0;
  sample.cpuSeconds = cpu1 - cpu0;
  sample.endSeconds = r.endSeconds;
  sample.sinkShare = sample.seconds > 0 ? (after.cpuSeconds - before.cpuSeconds) / sample.seconds : 0;
  sample.ok = r.ok;
  sample.error = r.error;
  // The sink's counters are running totals, so only their difference belongs to this upload. Both
  // checks run only while ok still holds, which keeps the first reason found: the driver's own
  // error, then a byte mismatch, then a sink error.
  if (sample.ok && after.bodyBytes - before.bodyBytes != size) {
    sample.ok = false;
    sample.error = "the sink counted " + std::to_string(after.bodyBytes - before.bodyBytes) +
                   " bytes of " + std::to_string(size);
  }
  if (sample.ok && after.errors != before.errors) {
    sample.ok = false;
    sample.error = "the sink saw an error";
  }
  return sample;
}

// The driver index for position k of round r: the order turns by one each round.
size_t Turn(size_t k, int round, size_t n) { return (k + size_t(round)) % n; }

}  // namespace

ThroughputResult RunThroughput(SinkServer& sink, const std::vector<Driver*>& drivers,
                               uint64_t size, size_t piece, int rounds, const char* data) {
  ThroughputResult result;
  result.size = size;
  result.piece = piece;
  result.samples.assign(drivers.size(), std::vector<UploadSample>(size_t(rounds)));
  for (int round = 0; round < rounds; ++round) {
    for (size_t k = 0; k < drivers.size(); ++k) {
      // With three drivers, round 0 runs 0, 1, 2 and round 1 runs 1, 2, 0, so no driver keeps the
      // same place in the order.
      const size_t d = Turn(k, round, drivers.size());
      // A skipped driver's samples keep their defaults: ok false with an empty error, which tells
      // them from a failed upload that gave a reason.
      if (drivers[d] == nullptr) continue;
      // A failed upload is stored like the others and the driver is still tried in later rounds,
      // unlike in the two cases below.
      UploadSample s = MeasureUpload(sink, *drivers[d], size, piece, data);
      fprintf(stderr, "  round %d %-8s %8.1f MiB/s  cpu %.3f s/GiB  sink %3.0f%%%s%s\n",
              round + 1, drivers[d]->name(), double(size) / 1048576.0 / s.seconds,
              s.cpuSeconds / (double(size) / 1073741824.0), s.sinkShare * 100,
              s.ok ? "" : "  FAILED: ", s.error.c_str());
      // The move comes after the print, which still reads s.error.
      result.samples[d][size_t(round)] = std::move(s);
    }
  }
  return result;
}

SmallUploadsResult RunSmallUploads(SinkServer& sink, const std::vector<Driver*>& drivers,
                                   int count, uint64_t size, size_t piece, int rounds,
                                   const char* data) {
  SmallUploadsResult result;
  result.count = count;
  result.size = size;
  result.piece = piece;
  result.endSeconds.assign(drivers.size(), std::vector<std::vector<double>>(size_t(rounds)));
  result.sinkShare.assign(drivers.size(), std::vector<double>(size_t(rounds)));
  result.errors.assign(drivers.size(), std::string());
  for (int round = 0; round < rounds; ++round) {
    for (size_t k = 0; k < drivers.size(); ++k) {
      const size_t d = Turn(k, round, drivers.size());
      // The first failure drops a driver for all later rounds; its remaining entries stay empty or
      // 0.
      if (drivers[d] == nullptr || !result.errors[d].empty()) continue;
      // Filled in place with successful uploads only, so a batch that breaks off leaves fewer than
      // count values here.
      auto& ends = result.endSeconds[d][size_t(round)];
      const SinkSnapshot before = sink.Snapshot();
      const double wall0 = WallSeconds();
      for (int i = 0; i < count; ++i) {
        UploadSample s = MeasureUpload(sink, *drivers[d], size, piece, data);
        if (!s.ok) {
          result.errors[d] = s.error;
          break;
        }
        ends.push_back(s.endSeconds);
      }
      // This wall time spans the whole batch, including the snapshots MeasureUpload takes between
      // uploads, so the share below is not the mean of the single uploads' shares.
      const double wall = WallSeconds() - wall0;
      result.sinkShare[d][size_t(round)] = (sink.Snapshot().cpuSeconds - before.cpuSeconds) / wall;
      fprintf(stderr, "  round %d %-8s end max %.2f ms  p99 %.2f ms  (%.2f s)%s%s\n", round + 1,
              drivers[d]->name(), Max(ends) * 1e3, Percentile(ends, 0.99) * 1e3, wall,
              result.errors[d].empty() ? "" : "  FAILED: ", result.errors[d].c_str());
    }
  }
  return result;
}

QueryResult RunQueries(SinkServer& sink, const std::vector<Driver*>& drivers, int count,
                       int rounds) {
  QueryResult result;
  result.count = count;
  result.perSecond.assign(drivers.size(), std::vector<double>(size_t(rounds)));
  result.cpuMicros.assign(drivers.size(), std::vector<double>(size_t(rounds)));
  result.errors.assign(drivers.size(), std::string());
  for (int round = 0; round < rounds; ++round) {
    for (size_t k = 0; k < drivers.size(); ++k) {
      const size_t d = Turn(k, round, drivers.size());
      if (drivers[d] == nullptr || !result.errors[d].empty()) continue;
      const SinkSnapshot before = sink.Snapshot();
      const double wall0 = WallSeconds();
      const double cpu0 = ProcessCpuSeconds();
      // Counts successes. The loop stops at the first failure, so done is then also the zero-based
      // index of the failed query: done == 4 is reported as query 5.
      int done = 0;
      for (; done < count; ++done)
        if (!drivers[d]->QueryStatus()) break;
      const double wall = WallSeconds() - wall0;
      // Averaged over the queries that succeeded: 0.02 s of CPU time for 1000 queries gives 20
      // microseconds. With none done the entry stays 0, avoiding a division by zero.
      if (done > 0) result.cpuMicros[d][size_t(round)] = (ProcessCpuSeconds() - cpu0) * 1e6 / done;
      const uint64_t answered = sink.Snapshot().queries - before.queries;
      // A failed query is reported first. Otherwise the sink's count must match exactly, so extra
      // requests fail the run just as missing ones do.
      if (done < count)
        result.errors[d] = "query " + std::to_string(done + 1) + " failed";
      else if (answered != uint64_t(count))
        result.errors[d] = "the sink answered " + std::to_string(answered) + " requests for " +
                           std::to_string(count) + " queries";
      result.perSecond[d][size_t(round)] = double(done) / wall;
      fprintf(stderr, "  round %d %-8s %8.0f queries/s%s%s\n", round + 1, drivers[d]->name(),
              double(done) / wall, result.errors[d].empty() ? "" : "  FAILED: ",
              result.errors[d].c_str());
    }
  }
  return result;
}

long PeakMemoryKiB(const std::vector<std::string>& childArguments) {
  std::vector<char*> argv;
  // The pointers borrow the strings of childArguments, which outlives the call. Building the
  // vector before fork leaves the child nothing to allocate.
  for (const auto& a : childArguments) argv.push_back(const_cast<char*>(a.c_str()));
  argv.push_back(nullptr);
  const pid_t pid = fork();
  if (pid < 0) return -1;
  if (pid == 0) {
    // The plug-in's discovery thread prints its fixed lines; keep them out of the table.
    const int null = open("/dev/null", O_WRONLY);
    if (null >= 0) dup2(null, STDOUT_FILENO);
    // The program is always this executable; childArguments[0] only becomes the child's argv[0].
    execv("/proc/self/exe", argv.data());
    // Reached only when execv fails. _exit leaves out the parent's exit handlers and buffered
    // output, which the child inherited, and 127 becomes -1 in the parent.
    _exit(127);
  }
  int status = 0;
  rusage usage{};
  // wait4 reports the usage of this one child, where RUSAGE_CHILDREN would give the largest of all
  // children waited for so far.
  if (wait4(pid, &status, 0, &usage) != pid) return -1;
  if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) return -1;
  return usage.ru_maxrss;
}

}  // namespace tavonet::bench
