// SPDX-License-Identifier: GPL-2.0-or-later
// A folder's discs burned one job each.
#include "folder_burn.h"

#include <vector>

#include "burn_report.h"
#include "failure_report.h"
#include "job_query.h"
#include "tool_error.h"

namespace tavonet::tool {

using nlohmann::json;

int BurnFolder(const GlobalOptions& global, const BurnOptions& options, Session& session,
               OpenedServer& server, const discimage::FolderPlan& plan, ByteSource* label,
               ProgressMeter::Mode progress) {
  json report = {{"folder", options.image},
                 {"copies", options.copies},
                 {"reproducible", plan.Reproducible()},
                 {"discs", json::array()},
                 {"notes", NotesJson(plan)}};
  // Under --json a failure is one object: what was done, and why the rest was not.
  const auto reportFailure = [&](ToolError& e) {
    if (!global.json) return;
    PrintFailureJson(e, report);
    e.MarkReported();
  };
  std::vector<BurnDisc> discs;
  for (int number = 1; number <= plan.DiscCount(); ++number) {
    BurnDisc disc;
    disc.facts = plan.Facts(number);
    const std::string name = DiscName(disc.facts);
    const std::string prefix = name.empty() ? "" : name + ": ";
    try {
      DiscSource source(plan, number);
      PacedSource image(source);
      const UploadResult uploaded =
          UploadImage(session, server, image, options.copies, label != nullptr, progress);
      disc.facts = source.Facts();
      disc.jobId = uploaded.jobId;
    } catch (ToolError& e) {
      reportFailure(e);
      throw;
    }
    json entry = DiscJson(disc.facts);
    entry["job_id"] = disc.jobId;
    if (!global.json) PrintLine(prefix + "job id: " + std::to_string(disc.jobId));
    if (label != nullptr) {
      try {
        label->Rewind();
        UploadLabel(session, server, *label, progress);
        disc.labelAdded = true;
        entry["label"] = "added";
        if (!global.json) PrintLine(prefix + "label: added");
      } catch (ToolError& e) {
        entry["label"] = "refused";
        report["discs"].push_back(entry);
        reportFailure(e);
        throw;
      }
    }
    report["discs"].push_back(entry);
    discs.push_back(disc);
  }
  // A folder on one disc reads like an image's burn, with the disc beside it.
  if (discs.size() == 1) {
    report["job_id"] = discs[0].jobId;
    report["image_bytes"] = discs[0].facts.imageBytes;
  }
  int status = kExitOk;
  for (size_t i = 0; options.watch && i < discs.size(); ++i) {
    const int jobId = discs[i].jobId;
    WatchResult watched;
    try {
      watched = FollowJobById(session, server, jobId, options.watchOptions,
                              StatusPrinter(global, jobId), false);
    } catch (ToolError& e) {
      reportFailure(e);
      throw;
    }
    json& entry = report["discs"][i];
    const int ended = ReportWatch(global, jobId, server, options.watchOptions, watched, entry);
    if (discs.size() == 1) {
      for (const char* key : {"status", "status_text", "watch"}) report[key] = entry[key];
    }
    if (status == kExitOk) status = ended;
  }
  if (global.json) PrintJson(report);
  server.server->ClearCredentials();
  return status;
}

}  // namespace tavonet::tool
