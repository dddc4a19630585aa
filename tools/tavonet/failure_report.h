// SPDX-License-Identifier: GPL-2.0-or-later
// The JSON form of a failure: under --json a failed command prints one object on standard
// output besides its "tavonet: ..." line on standard error.
#ifndef TAVONET_TOOLS_TAVONET_FAILURE_REPORT_H
#define TAVONET_TOOLS_TAVONET_FAILURE_REPORT_H

#include <nlohmann/json.hpp>

#include "tool_error.h"

namespace tavonet::tool {

// partial (the report made so far, may be empty) with "error" (the message), "exit_status",
// "result" (the plug-in call's result code, or null) and "error_code" (GetLastError, or null).
nlohmann::json FailureObject(const ToolError& error,
                             nlohmann::json partial = nlohmann::json::object());

// Prints FailureObject on the tool's standard output.
void PrintFailureJson(const ToolError& error, nlohmann::json partial = nlohmann::json::object());

// Under --json (json set) prints FailureObject(error, partial), partial being the report made so
// far, and marks error reported, so that main prints no second object for it; nothing otherwise.
void ReportFailureJson(bool json, ToolError& error, nlohmann::json partial);

}  // namespace tavonet::tool

#endif  // TAVONET_TOOLS_TAVONET_FAILURE_REPORT_H
