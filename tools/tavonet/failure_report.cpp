// SPDX-License-Identifier: GPL-2.0-or-later
// Failures as JSON.
#include "failure_report.h"

#include "console.h"

namespace tavonet::tool {

// Turns a ToolError into the JSON object a failed command prints, merging the error's fields over
// the report made so far. ReportFailureJson also marks the error, after printing it.
nlohmann::json FailureObject(const ToolError& error, nlohmann::json partial) {
  if (!partial.is_object()) partial = nlohmann::json::object();
  partial["error"] = error.what();
  partial["exit_status"] = static_cast<int>(error.Status());
  // A default-constructed json is null, so the key stays present even without a result code.
  partial["result"] = error.Result() == ToolError::kNoResult ? nlohmann::json() : nlohmann::json(error.Result());
  partial["error_code"] = error.ErrorCode() == 0 ? nlohmann::json() : nlohmann::json(error.ErrorCode());
  return partial;
}

void PrintFailureJson(const ToolError& error, nlohmann::json partial) {
  PrintJson(FailureObject(error, std::move(partial)));
}

void ReportFailureJson(bool json, ToolError& error, nlohmann::json partial) {
  if (!json) return;
  PrintFailureJson(error, std::move(partial));
  error.MarkReported();
}

}  // namespace tavonet::tool
