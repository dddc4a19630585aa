// SPDX-License-Identifier: GPL-2.0-or-later
// list, info, burn and job.
#include "commands.h"

#include <nlohmann/json.hpp>

#include <sys/stat.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <memory>
#include <optional>
#include <thread>

#include "burn_report.h"
#include "console.h"
#include "failure_report.h"
#include "folder_burn.h"
#include "interrupt.h"
#include "job_query.h"
#include "result_words.h"
#include "text.h"
#include "tool_error.h"

namespace tavonet::tool {
namespace {

using nlohmann::json;

std::optional<Credentials> OptionalCredentials(const GlobalOptions& global) {
  if (global.user.empty()) {
    if (!global.passwordFile.empty()) {
      throw ToolError(kExitCredentials, "--password-file needs --user NAME");
    }
    return std::nullopt;
  }
  return ReadCredentials(global.user, global.passwordFile);
}

// One property read for info: its value as text, or nullopt with why in *why.
struct PropertyValue {
  std::optional<std::string> text;
  std::optional<long long> number;
  std::string why;  // "not reported", or the property result in words
};

PropertyValue ReadString(ServerProperties& properties, const char* name) {
  PropertyValue out;
  WideText* value = nullptr;
  const int result = properties.GetString(name, &value);
  std::string text = TakeText(value);
  if (result == kPropertyDone) {
    out.text = std::move(text);
  } else {
    out.why = result == kPropertyNotReported ? "not reported" : PropertyResultWords(result);
  }
  return out;
}

PropertyValue ReadInt(ServerProperties& properties, const char* name) {
  PropertyValue out;
  int value = 0;
  const int result = properties.GetInt(name, &value);
  if (result == kPropertyDone) {
    out.number = value;
  } else {
    out.why = result == kPropertyNotReported ? "not reported" : PropertyResultWords(result);
  }
  return out;
}

struct InfoRow {
  const char* key;    // JSON key
  const char* title;  // table title
  const char* property;
  enum Kind { kString, kNumber, kYesNo } kind;
  bool needsLogin;
  const char* unit = "";  // after a number in the table (JSON has the bare number)
};

constexpr InfoRow kInfoRows[] = {
    {"host_name", "host name", kPropHostName, InfoRow::kString, false},
    {"location", "location", kPropLocation, InfoRow::kString, false},
    {"description", "description", kPropDescription, InfoRow::kString, false},
    {"display_version", "display version", kPropDisplayServerVersion, InfoRow::kString, false},
    {"internal_version", "internal version", kPropInternalServerVersion, InfoRow::kString, false},
    {"port", "port", kPropPortNumber, InfoRow::kNumber, false},
    {"recorder_speed", "recorder speed", kPropRecorderSpeed, InfoRow::kNumber, false},
    // A whole number of MiB, as the hot folder reads it too.
    {"free_disc_space", "free disc space", kPropFreeUserDiscSpace, InfoRow::kNumber, false, " MiB"},
    {"prints_labels", "prints labels", kPropDoesPrintLabel, InfoRow::kYesNo, false},
    {"needs_image_before_label", "needs image before label", kPropNeedsImageBeforeLabel,
     InfoRow::kYesNo, false},
    {"many_sinks_per_type", "many uploads per type", kPropCanHandleManyDataSinksPerType,
     InfoRow::kYesNo, false},
    {"can_burn_protected", "can burn protected discs", kPropCanBurnProt, InfoRow::kYesNo, false},
    {"copies", "copies", kPropNumberOfCopies, InfoRow::kNumber, true},
};

}  // namespace

int RunList(const GlobalOptions& global) {
  // Ctrl-C ends the discovery round at once.
  Interrupts::Install();
  InterruptibleWait wait;
  Session session(global.library);
  const std::vector<DiscoveredServer> servers = session.DiscoverOneRound();
  // No request went out, so no server could have answered: that is a failure, not an empty list.
  if (servers.empty() && !session.DiscoverySent()) {
    throw ToolError(kExitServer,
                    "discovery could not send its request (the broadcast socket could not be "
                    "opened, or every send failed); no server could answer");
  }
  if (global.json) {
    json list = json::array();
    for (const DiscoveredServer& s : servers) {
      list.push_back({{"name", s.name},
                      {"address", s.address},
                      {"port", s.port},
                      {"number", s.number},
                      {"flag", s.flag}});
    }
    PrintJson(list);
    return kExitOk;
  }
  if (servers.empty()) {
    std::fprintf(stderr, "tavonet: no burn server answered the discovery round\n");
    return kExitOk;
  }
  size_t nameWidth = 4, addressWidth = 7;
  for (const DiscoveredServer& s : servers) {
    nameWidth = std::max(nameWidth, Printable(s.name).size());
    addressWidth = std::max(addressWidth, Printable(s.address).size());
  }
  std::fprintf(Out(), "%-*s  %-*s  %5s  %6s  %s\n", static_cast<int>(nameWidth), "NAME",
               static_cast<int>(addressWidth), "ADDRESS", "PORT", "NUMBER", "FLAG");
  for (const DiscoveredServer& s : servers) {
    std::fprintf(Out(), "%-*s  %-*s  %5d  %6d  %s\n", static_cast<int>(nameWidth),
                 Printable(s.name).c_str(), static_cast<int>(addressWidth),
                 Printable(s.address).c_str(), s.port, s.number, s.flag ? "yes" : "no");
  }
  std::fflush(Out());
  return kExitOk;
}

int RunInfo(const GlobalOptions& global, const std::string& serverName) {
  Interrupts::Install();
  Session::RefuseImpossibleServer(serverName);
  std::optional<Credentials> credentials = OptionalCredentials(global);
  // From here on every step waits on the network: Ctrl-C ends the command at once.
  InterruptibleWait wait;
  Session session(global.library);
  OpenedServer server = session.Open(serverName, global.wait);
  if (credentials) session.Login(server, *credentials);
  ServerProperties* properties = server.server->GetProperties();
  if (properties == nullptr) throw ToolError(kExitQuery, server.label + " handed out no properties");

  json object = {{"server", server.label}, {"logged_in", credentials.has_value()}};
  std::vector<std::pair<std::string, std::string>> lines;
  lines.emplace_back("server", server.label);
  for (const InfoRow& row : kInfoRows) {
    if (row.needsLogin && !credentials) continue;
    const PropertyValue value = row.kind == InfoRow::kString ? ReadString(*properties, row.property)
                                                             : ReadInt(*properties, row.property);
    std::string shown;
    if (value.text) {
      object[row.key] = *value.text;
      if (value.text->empty()) {
        // The internal version is worked out from the display version at login.
        shown = row.property == kPropInternalServerVersion && !credentials ? "(read at login)"
                                                                           : "(empty)";
      } else {
        shown = Printable(*value.text);
      }
    } else if (value.number) {
      if (row.kind == InfoRow::kYesNo) {
        object[row.key] = *value.number != 0;
        shown = *value.number != 0 ? "yes" : "no";
      } else {
        object[row.key] = *value.number;
        shown = std::to_string(*value.number) + row.unit;
      }
    } else {
      object[row.key] = nullptr;
      shown = value.why;
    }
    lines.emplace_back(row.title, shown);
  }
  if (global.json) {
    PrintJson(object);
  } else {
    for (const auto& [title, shown] : lines) {
      std::fprintf(Out(), "%-26s %s\n", (title + ":").c_str(), shown.c_str());
    }
    std::fflush(Out());
  }
  server.server->ClearCredentials();
  return kExitOk;
}

int RunBurn(const GlobalOptions& global, const BurnOptions& options) {
  // SIGINT and SIGTERM end the burn cleanly from here on (the prompt has handlers of its own).
  Interrupts::Install();
  Session::RefuseImpossibleServer(options.server);
  const ProgressMeter::Mode progress = ProgressMeter::ModeFor(stderr, global.quiet);
  // A folder becomes data discs, planned before any server is asked.
  struct stat st {};
  std::unique_ptr<discimage::FolderPlan> folder;
  std::optional<FileSource> imageFile;
  if (::stat(options.image.c_str(), &st) == 0 && S_ISDIR(st.st_mode)) {
    folder = PlanFolder(options.image, options.disc);
  } else {
    const DiscOptions& disc = options.disc;
    if (!disc.medium.empty() || !disc.volumeId.empty() || disc.followLinks || !disc.date.empty()) {
      throw ToolError(kExitUsage, "--medium, --volume-id, --follow-links and --date apply to a "
                                  "folder, and " + Printable(options.image) + " is none");
    }
    imageFile.emplace(options.image);
  }
  // The label is made before anything is sent: a label that cannot be made costs no upload.
  // A folder's discs each get their own, checked here and made after each disc's upload.
  std::unique_ptr<PreparedLabel> label;
  if (folder) {
    CheckDiscLabels(options, *folder);
  } else if (!options.label.artwork.empty()) {
    ImageFacts facts;
    facts.path = options.image;
    facts.bytes = imageFile->Size();
    facts.copies = options.copies;
    facts.server = options.server;
    label = PrepareLabel(options.label, BurnFields(facts, options.label),
                         [&] { return ImageSha256(options.image, imageFile->Size(), progress); });
    Interrupts::Check();  // a signal while the image was hashed
  }
  Credentials credentials = ReadCredentials(global.user, global.passwordFile);
  Session session(global.library);
  std::optional<InterruptibleWait> wait(std::in_place);  // opening and login end at once
  OpenedServer server = session.Open(options.server, global.wait);
  session.Login(server, credentials);
  wait.reset();  // an upload is aborted at its next piece
  if (folder) return BurnFolder(global, options, session, server, *folder, progress);

  PacedSource image(*imageFile);
  json report;
  const UploadResult imageResult =
      UploadImage(session, server, image, options.copies, label != nullptr, progress);
  report["job_id"] = imageResult.jobId;
  report["image_bytes"] = imageResult.bytes;
  report["copies"] = options.copies;
  if (!global.json) PrintLine("job id: " + std::to_string(imageResult.jobId));
  if (label) {
    report["label_format"] = label->Format();
    try {
      // A label showing the image's hash must show the bytes just sent.
      if (label->ShowsImageHash() && imageFile->ChangedSinceOpened()) {
        throw ToolError(kExitLabel, Printable(options.image) +
                                        " changed after it was hashed for its label's {sha256}; "
                                        "the label was not sent");
      }
      const UploadResult labelResult = UploadLabel(session, server, label->Source(), progress);
      report["label_bytes"] = labelResult.bytes;
      report["label"] = "added";
      if (!global.json) PrintLine("label: added");
    } catch (ToolError& e) {
      // One object: what was done, and why the label failed.
      report["label"] = "refused";
      ReportFailureJson(global.json, e, report);
      throw;
    }
  }
  int status = kExitOk;
  if (options.watch) {
    WatchResult watched;
    try {
      watched = FollowJobById(session, server, imageResult.jobId, options.watchOptions,
                              StatusPrinter(global, imageResult.jobId), false);
    } catch (ToolError& e) {
      // The job exists: its id goes with the failure.
      ReportFailureJson(global.json, e, report);
      throw;
    }
    status = ReportWatch(global, imageResult.jobId, server, options.watchOptions, watched, report);
  }
  if (global.json) PrintJson(report);
  server.server->ClearCredentials();
  return status;
}

int RunJob(const GlobalOptions& global, const JobOptions& options) {
  Interrupts::Install();
  Session::RefuseImpossibleServer(options.server);
  std::optional<Credentials> credentials = OptionalCredentials(global);
  InterruptibleWait wait;
  Session session(global.library);
  OpenedServer server = session.Open(options.server, global.wait);
  if (credentials) session.Login(server, *credentials);
  const int jobId = options.jobId;
  if (!options.watch) {
    const int status = QueryJobStatusById(session, server, jobId);
    if (global.json) {
      PrintJson({{"job_id", jobId}, {"status", status}, {"status_text", JobStatusWords(status)}});
    } else {
      PrintLine("job " + std::to_string(jobId) + ": " + JobStatusWords(status));
    }
    server.server->ClearCredentials();
    return kExitOk;
  }
  // The first query tells an unknown job at once; later failures are retried.
  const WatchResult watched = FollowJobById(session, server, jobId, options.watchOptions,
                                            StatusPrinter(global, jobId), true);
  json report = {{"job_id", jobId}};
  const int status = ReportWatch(global, jobId, server, options.watchOptions, watched, report);
  if (global.json) PrintJson(report);
  server.server->ClearCredentials();
  return status;
}

}  // namespace tavonet::tool
