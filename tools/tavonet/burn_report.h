// SPDX-License-Identifier: GPL-2.0-or-later
// What burn and job print of a watch: each status it sees, and how it ended.
#ifndef TAVONET_TOOLS_TAVONET_BURN_REPORT_H
#define TAVONET_TOOLS_TAVONET_BURN_REPORT_H

#include <nlohmann/json.hpp>

#include <functional>
#include <string>

#include "burn_job.h"
#include "commands.h"

namespace tavonet::tool {

// Prints "job N: STATUS after T s" for each status a watch sees (nothing under --json).
std::function<void(int, double)> StatusPrinter(const GlobalOptions& global, int jobId);

// How a watch ended, in the report (status, status_text, watch) and in words; returns the
// exit status it means (0, kExitJobFailed or kExitTimeLimit).
int ReportWatch(const GlobalOptions& global, int jobId, const OpenedServer& server,
                const WatchOptions& options, const WatchResult& watched, nlohmann::json& report);

}  // namespace tavonet::tool

#endif  // TAVONET_TOOLS_TAVONET_BURN_REPORT_H
