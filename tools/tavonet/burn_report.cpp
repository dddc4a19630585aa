// SPDX-License-Identifier: GPL-2.0-or-later
// Status lines and watch endings of burn and job.
#include "burn_report.h"

#include <cstdio>

#include "console.h"
#include "result_words.h"
#include "tool_error.h"

namespace tavonet::tool {

using nlohmann::json;

// Tells the user, and the JSON report, how a followed job is going and how it ended. The callback
// made first prints a line per status while the watch runs; afterwards ReportWatch fills the
// report and picks the exit status. Under --json neither prints anything, and the outcome goes
// into the report and the return value.
std::function<void(int, double)> StatusPrinter(const GlobalOptions& global, int jobId) {
  return [json = global.json, jobId](int jobStatus, double seconds) {
    if (json) return;
    char at[32];
    std::snprintf(at, sizeof at, "%.1f", seconds);
    PrintLine("job " + std::to_string(jobId) + ": " + JobStatusWords(jobStatus) + " after " + at +
              " s");
  };
}

int ReportWatch(const GlobalOptions& global, int jobId, const OpenedServer& server,
                const WatchOptions& options, const WatchResult& watched, json& report) {
  int status = kExitOk;
  report["status"] = watched.status;
  report["status_text"] = JobStatusWords(watched.status);
  // The time limit outranks the rest: a watch with timedOut set gives kExitTimeLimit even when its
  // last status is a failure.
  if (watched.timedOut) {
    report["watch"] = "time limit";
    status = kExitTimeLimit;
  } else if (watched.settled) {
    report["watch"] = "unchanged";
  } else {
    report["watch"] = "ended";
    // Only a job that ended can count as failed; a settled one keeps kExitOk.
    if (JobStatusIsFailure(watched.status)) status = kExitJobFailed;
  }
  if (!global.json && watched.settled) {
    char settle[32];
    std::snprintf(settle, sizeof settle, "%.0f", options.settle);
    PrintLine(std::string("job status unchanged for ") + settle + " s; no longer watching");
  }
  if (!global.json && status == kExitJobFailed) {
    std::fprintf(stderr, "tavonet: job %d failed on %s\n", jobId, server.label.c_str());
  }
  if (!global.json && status == kExitTimeLimit) {
    std::fprintf(stderr, "tavonet: job %d did not end within %.0f s (last status %s)\n", jobId,
                 options.timeLimit, JobStatusWords(watched.status).c_str());
  }
  return status;
}

}  // namespace tavonet::tool
