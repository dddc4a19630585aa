// SPDX-License-Identifier: GPL-2.0-or-later
// A folder's discs burned one job each.
#include "folder_burn.h"

#include <memory>
#include <vector>

#include "burn_label.h"
#include "burn_report.h"
#include "console.h"
#include "failure_report.h"
#include "job_query.h"
#include "tool_error.h"

namespace tavonet::tool {

using nlohmann::json;

namespace {

// The label of one disc of a folder's burn, with its fields; imageSha256 gives the disc's
// image's SHA-256 when the template shows it.
std::unique_ptr<PreparedLabel> DiscLabel(const BurnOptions& options,
                                         const discimage::DiscFacts& disc,
                                         const std::string& imageSha256) {
  // The facts come from disc, but the hash goes in separately through a callback that refers to
  // the caller's string, which must outlive any call to it.
  ImageFacts facts;
  facts.path = options.image;
  facts.bytes = disc.imageBytes;
  facts.copies = options.copies;
  facts.server = options.server;
  facts.disc = disc.disc;
  facts.discs = disc.discs;
  facts.volumeId = disc.volumeId;
  facts.files = disc.files;
  return PrepareLabel(options.label, BurnFields(facts, options.label),
                      [&] { return imageSha256; });
}

}  // namespace

void CheckDiscLabels(const BurnOptions& options, const discimage::FolderPlan& plan) {
  if (options.label.artwork.empty()) return;
  for (int number = 1; number <= plan.DiscCount(); ++number) {
    // Only a throw matters here; the label itself is dropped at once. 64 zeros have the length of
    // a SHA-256 in hex.
    DiscLabel(options, plan.Facts(number), std::string(64, '0'));
  }
}

int BurnFolder(const GlobalOptions& global, const BurnOptions& options, Session& session,
               OpenedServer& server, const discimage::FolderPlan& plan,
               ProgressMeter::Mode progress) {
  const bool withLabel = !options.label.artwork.empty();
  // Grows disc by disc, and each failure below passes it on as it stands, so the jobs already made
  // are listed.
  json report = {{"folder", options.image},
                 {"copies", options.copies},
                 {"reproducible", plan.Reproducible()},
                 {"discs", json::array()},
                 {"notes", NotesJson(plan)}};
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
          UploadImage(session, server, image, options.copies, withLabel, progress);
      // Replaces the plan's facts, because the image's SHA-256 exists only once the upload has
      // read the source to its end. The report entry and the label below both need it.
      disc.facts = source.Facts();
      disc.jobId = uploaded.jobId;
    } catch (ToolError& e) {
      // Under --json a failure is one object: what was done, and why the rest was not.
      ReportFailureJson(global.json, e, report);
      // Rethrows the same object, so the reported mark set through the reference is still there
      // for main.
      throw;
    }
    json entry = DiscJson(disc.facts);
    entry["job_id"] = disc.jobId;
    if (!global.json) PrintLine(prefix + "job id: " + std::to_string(disc.jobId));
    if (withLabel) {
      try {
        const std::unique_ptr<PreparedLabel> label =
            DiscLabel(options, disc.facts, disc.facts.imageSha256);
        // The format is taken from the first disc's label and stands for the whole set.
        if (number == 1) report["label_format"] = label->Format();
        UploadLabel(session, server, label->Source(), progress);
        disc.labelAdded = true;
        entry["label"] = "added";
        if (!global.json) PrintLine(prefix + "label: added");
      } catch (ToolError& e) {
        entry["label"] = "refused";
        // The image's job already exists, so its entry goes in before the report is printed; the
        // push after this block is not reached.
        report["discs"].push_back(entry);
        ReportFailureJson(global.json, e, report);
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
  // Following starts only when every disc has been uploaded, and then goes in disc order.
  for (size_t i = 0; options.watch && i < discs.size(); ++i) {
    const int jobId = discs[i].jobId;
    WatchResult watched;
    try {
      watched = FollowJobById(session, server, jobId, options.watchOptions,
                              StatusPrinter(global, jobId), false);
    } catch (ToolError& e) {
      ReportFailureJson(global.json, e, report);
      throw;
    }
    // Entries and discs are pushed together, so index i names the same disc in both. The reference
    // makes later changes land in the report itself.
    json& entry = report["discs"][i];
    const int ended = ReportWatch(global, jobId, server, options.watchOptions, watched, entry);
    if (discs.size() == 1) {
      for (const char* key : {"status", "status_text", "watch"}) report[key] = entry[key];
    }
    // The first status other than kExitOk is kept while the remaining jobs are still followed: ok,
    // failed, timed out gives the failed job's status.
    if (status == kExitOk) status = ended;
  }
  // Reached only when nothing was thrown; the catch blocks print the report themselves, so --json
  // gives one object either way.
  if (global.json) PrintJson(report);
  server.server->ClearCredentials();
  return status;
}

}  // namespace tavonet::tool
