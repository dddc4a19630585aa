// The watch loop: take an image into .work/, upload it (and its label), follow the job to its
// end, and move it with its receipt to done/ or failed/. A temporary failure waits and tries
// again with a growing pause; a permanent one ends the image in failed/.
#include "watch_command.h"

#include <CLI/CLI.hpp>
#include <nlohmann/json.hpp>

#include <dirent.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <optional>
#include <stdexcept>
#include <thread>
#include <vector>

#include "burn_job.h"
#include "cli_messages.h"
#include "console.h"
#include "interrupt.h"
#include "job_query.h"
#include "result_words.h"
#include "session.h"
#include "text.h"
#include "tool_error.h"
#include "watch_files.h"
#include "watch_folder.h"

namespace tavonet::tool {
namespace {

using nlohmann::json;
using watch::HotFolder;

// Pause after each 64 KiB piece of an image upload, so that tests can stop the watcher mid-way.
constexpr char kPaceVariable[] = "TAVONET_WATCH_PACE_MS";

// A failure that waiting may cure: the image stays and the attempt is made again.
struct Retry : std::runtime_error {
  Retry(const std::string& why, json c) : std::runtime_error(why), codes(std::move(c)) {}
  json codes;
};
// A failure of this image: it ends in failed/ with the reason.
struct ImageFailed : std::runtime_error {
  ImageFailed(const std::string& why, json c) : std::runtime_error(why), codes(std::move(c)) {}
  json codes;
};
// A second stop signal came during the upload.
struct UploadAborted {};

std::string Hex(uint32_t code) {
  char text[16];
  std::snprintf(text, sizeof text, "0x%08X", code);
  return text;
}

std::string Seconds(double seconds) {
  char text[32];
  std::snprintf(text, sizeof text, "%.1f", seconds);
  return text;
}

// Client error codes of the connection rows: unreachable, send, receive, lost, name lookup.
bool IsConnectionError(uint32_t code) { return (code & 0xFFFF0000u) == 0x10100000u; }

// The image file as the upload reads it: stops on a second signal, and paced for tests.
class WatchedSource : public ByteSource {
 public:
  WatchedSource(const std::string& path, int paceMs) : file_(path), paceMs_(paceMs) {}
  uint64_t Size() const override { return file_.Size(); }
  size_t Read(char* buffer, size_t max) override {
    if (StopSignals::Count() >= 2) throw UploadAborted{};
    if (paceMs_ > 0) std::this_thread::sleep_for(std::chrono::milliseconds(paceMs_));
    const size_t n = file_.Read(buffer, max);
    read_ += n;
    return n;
  }
  bool Rewind() override {
    if (!file_.Rewind()) return false;
    read_ = 0;
    return true;
  }
  bool AllRead() const { return read_ >= file_.Size(); }

 private:
  FileSource file_;
  int paceMs_;
  uint64_t read_ = 0;
};

// One image on its way: its name in .work/ and its receipt.
struct Job {
  std::string name;
  json receipt;
  bool uploadedHere = false;  // the plug-in's server object knows the job as its own
};

class Watcher {
 public:
  Watcher(const GlobalOptions& global, const HotFolderOptions& options, HotFolder& folder,
          Session& session, const Credentials& credentials)
      : global_(global), options_(options), folder_(folder), session_(session),
        credentials_(credentials), labelRule_(watch::ParseLabelRule(options.labelFrom)) {
    if (const char* pace = std::getenv(kPaceVariable)) paceMs_ = std::max(0, std::atoi(pace));
  }

  bool Stopping() const { return stopping_; }

  // Finishes what an earlier run left in .work/.
  void Recover();
  // Takes an image that became ready in the hot folder.
  void Take(const std::string& name);

  void Say(const std::string& event, const std::string& line, json fields = json::object());
  void Warn(const std::string& event, const std::string& line, json fields = json::object());

 private:
  std::string WorkPath(const std::string& name) const { return folder_.Work() + "/" + name; }
  static std::string ReceiptName(const std::string& image) { return "." + image + ".json"; }

  void Adopt(const std::string& name);
  void Run(Job& job);
  void Attempt(Job& job);
  OpenedServer Open();
  void Login(OpenedServer& server);
  void Upload(Job& job, OpenedServer& server);
  void Follow(Job& job, OpenedServer& server);
  std::optional<int> QueryStatus(Job& job, OpenedServer& server, int jobId);
  void Finish(Job& job, bool done, const std::string& reason, const json& codes);
  void MoveToFinal(Job& job);
  void Save(Job& job);
  std::string LabelInWork(const Job& job) const;

  const GlobalOptions& global_;
  const HotFolderOptions& options_;
  HotFolder& folder_;
  Session& session_;
  const Credentials& credentials_;
  watch::LabelRule labelRule_;
  int paceMs_ = 0;
  bool stopping_ = false;
};

void Watcher::Say(const std::string& event, const std::string& line, json fields) {
  if (global_.json) {
    fields["event"] = event;
    fields["time"] = watch::UtcNow();
    std::fprintf(Out(), "%s\n", fields.dump(-1, ' ', false, json::error_handler_t::replace).c_str());
  } else {
    std::fprintf(Out(), "%s\n", line.c_str());
  }
  std::fflush(Out());
}

void Watcher::Warn(const std::string& event, const std::string& line, json fields) {
  std::fflush(Out());
  std::fprintf(stderr, "tavonet: %s\n", line.c_str());
  std::fflush(stderr);
  if (global_.json) {
    fields["message"] = line;
    Say(event, line, std::move(fields));
  }
}

void Watcher::Save(Job& job) {
  try {
    watch::WriteJsonFile(folder_.Work(), ReceiptName(job.name), job.receipt);
  } catch (const ToolError& e) {
    throw ImageFailed(e.what(), {{"errno", errno}});
  }
}

// The label beside the image, moved into .work/ with it; "" when there is none.
std::string Watcher::LabelInWork(const Job& job) const {
  const json& label = job.receipt["label"];
  if (!label.is_object() || label.value("source", "") != "beside") return "";
  return label.value("file", "");
}

void Watcher::Take(const std::string& name) {
  const int error =
      watch::MoveNoReplace(folder_.Dir() + "/" + name, WorkPath(name));
  if (error == ENOENT) return;  // gone before it could be taken
  if (error != 0) {
    Warn("skipped", Printable(name) + ": cannot move it into .work/: " + std::strerror(error) +
                        "; left where it is", {{"image", name}});
    return;
  }
  watch::SyncFolder(folder_.Work());
  Adopt(name);
}

// An image in .work/ without a receipt: hashed, its label found, its receipt begun.
void Watcher::Adopt(const std::string& name) {
  Job job;
  job.name = name;
  job.receipt = {{"image", name},
                 {"server", options_.server},
                 {"user", credentials_.UserUtf8()},
                 {"copies", options_.copies},
                 {"taken_at", watch::UtcNow()},
                 {"state", "taken"},
                 {"label", nullptr},
                 {"statuses", json::array()}};
  try {
    uint64_t size = 0;
    job.receipt["image_sha256"] = watch::Sha256OfFile(WorkPath(name), &size);
    job.receipt["image_bytes"] = size;
    if (size == 0) throw ImageFailed("the image is empty", json::object());

    std::string labelPath;
    json label;
    if (labelRule_.kind == watch::LabelRule::kBeside) {
      const std::string file = watch::StemOf(name) + ".bmp";
      if (!watch::Exists(WorkPath(file)) && watch::Exists(folder_.Dir() + "/" + file)) {
        const int error = watch::MoveNoReplace(folder_.Dir() + "/" + file, WorkPath(file));
        if (error != 0 && error != ENOENT) {
          throw ImageFailed("cannot move its label " + file + " into .work/: " +
                                std::strerror(error),
                            {{"errno", error}});
        }
      }
      if (watch::Exists(WorkPath(file))) {
        labelPath = WorkPath(file);
        label = {{"file", file}, {"source", "beside"}};
      }
    } else if (labelRule_.kind == watch::LabelRule::kPath) {
      labelPath = watch::LabelPathFor(labelRule_, folder_.Dir(), name);
      label = {{"file", labelPath}, {"source", "--label-from"}};
    }
    if (!labelPath.empty()) {
      uint64_t labelSize = 0;
      label["sha256"] = watch::Sha256OfFile(labelPath, &labelSize);
      label["bytes"] = labelSize;
      job.receipt["label"] = label;
    }
  } catch (const ToolError& e) {
    Finish(job, false, e.what(), {{"exit_status", e.Status()}});
    return;
  } catch (const ImageFailed& e) {
    Finish(job, false, e.what(), e.codes);
    return;
  }
  try {
    Save(job);
  } catch (const ImageFailed& e) {
    Finish(job, false, e.what(), e.codes);
    return;
  }
  std::string line = Printable(name) + ": taken (" +
                     FormatBytes(job.receipt["image_bytes"].get<uint64_t>());
  if (job.receipt["label"].is_object()) {
    line += ", label " + Printable(job.receipt["label"]["file"].get<std::string>());
  }
  Say("taken", line + ")",
      {{"image", name}, {"bytes", job.receipt["image_bytes"]}, {"label", job.receipt["label"]}});
  Run(job);
}

void Watcher::Recover() {
  std::vector<std::string> receipts, files;
  if (DIR* folder = ::opendir(folder_.Work().c_str())) {
    while (const dirent* entry = ::readdir(folder)) {
      const std::string name = entry->d_name;
      struct stat st {};
      if (::lstat(WorkPath(name).c_str(), &st) != 0 || !S_ISREG(st.st_mode)) continue;
      if (name.size() > 6 && name[0] == '.' && name.compare(name.size() - 5, 5, ".json") == 0) {
        receipts.push_back(name);
      } else if (name[0] != '.') {
        files.push_back(name);
      }
    }
    ::closedir(folder);
  }
  std::sort(receipts.begin(), receipts.end());
  std::sort(files.begin(), files.end());

  std::vector<std::string> claimed;  // images and labels that receipts speak for
  for (const std::string& receiptName : receipts) {
    if (stopping_) return;
    Job job;
    job.name = receiptName.substr(1, receiptName.size() - 6);
    const std::optional<json> receipt = watch::ReadJsonFile(WorkPath(receiptName));
    if (!receipt) {
      // A receipt cut short can only be one never completed: the image starts afresh.
      Warn("recovered", Printable(receiptName) + " in .work/ is unreadable; " +
                            Printable(job.name) + " is taken again", {{"image", job.name}});
      ::unlink(WorkPath(receiptName).c_str());
      continue;
    }
    job.receipt = *receipt;
    claimed.push_back(job.name);
    if (!LabelInWork(job).empty()) claimed.push_back(LabelInWork(job));
    const std::string state = job.receipt.value("state", "");
    if ((state == "done" || state == "failed") && job.receipt.contains("final")) {
      MoveToFinal(job);
    } else if (!watch::Exists(WorkPath(job.name))) {
      Finish(job, false, "the image was missing from .work/ after a restart", json::object());
    } else {
      const bool accepted = job.receipt.contains("job_id");
      Say("resumed",
          Printable(job.name) + ": resumed" +
              (accepted ? " (job " + std::to_string(job.receipt["job_id"].get<int>()) + ")"
                        : std::string(" (upload again)")),
          {{"image", job.name}, {"job_id", job.receipt.value("job_id", json())}});
      Run(job);
    }
  }
  for (const std::string& name : files) {
    if (stopping_) return;
    if (std::find(claimed.begin(), claimed.end(), name) != claimed.end()) continue;
    if (!watch::IsImageName(name) || !watch::Exists(WorkPath(name))) continue;
    Say("resumed", Printable(name) + ": resumed (taken again)", {{"image", name}});
    Adopt(name);
  }
  // Labels whose image is gone from .work/ go back where they came from.
  for (const std::string& name : files) {
    if (!watch::IsLabelName(name) || !watch::Exists(WorkPath(name))) continue;
    if (std::find(claimed.begin(), claimed.end(), name) != claimed.end()) continue;
    bool inUse = false;
    for (const std::string& image : files) {
      inUse = inUse || (watch::IsImageName(image) && watch::StemOf(image) + ".bmp" == name &&
                        watch::Exists(WorkPath(image)));
    }
    if (!inUse) watch::MoveNoReplace(WorkPath(name), folder_.Dir() + "/" + name);
  }
}

void Watcher::Run(Job& job) {
  double wait = options_.retryFirst;
  int retries = job.receipt.value("retries", 0);
  for (;;) {
    try {
      Attempt(job);
      return;
    } catch (const Retry& r) {
      job.receipt["retries"] = ++retries;
      job.receipt["last_error"] = r.what();
      try {
        Save(job);
      } catch (const ImageFailed& f) {
        Finish(job, false, f.what(), f.codes);
        return;
      }
      Warn("retry",
           Printable(job.name) + ": " + r.what() + "; retry " + std::to_string(retries) + " in " +
               Seconds(wait) + " s",
           {{"image", job.name}, {"retry", retries}, {"wait", wait}, {"codes", r.codes}});
      if (!folder_.Sleep(wait)) {
        stopping_ = true;
        return;
      }
      wait = std::min(wait * 2, options_.retryMax);
    } catch (const ImageFailed& f) {
      Finish(job, false, f.what(), f.codes);
      return;
    } catch (const UploadAborted&) {
      stopping_ = true;
      Say("aborted",
          Printable(job.name) + ": upload aborted; it stays in .work/ for the next start",
          {{"image", job.name}});
      return;
    }
  }
}

void Watcher::Attempt(Job& job) {
  OpenedServer server = Open();
  Login(server);
  job.uploadedHere = false;
  if (!job.receipt.contains("job_id")) {
    Upload(job, server);
    if (StopSignals::Count() > 0) {
      stopping_ = true;
      Say("stopping",
          Printable(job.name) + ": stopping after the upload; the next start follows job " +
              std::to_string(job.receipt["job_id"].get<int>()),
          {{"image", job.name}, {"job_id", job.receipt["job_id"]}});
      server.server->ClearCredentials();
      return;
    }
  }
  Follow(job, server);
  server.server->ClearCredentials();
}

OpenedServer Watcher::Open() {
  try {
    return session_.Open(options_.server, global_.wait);
  } catch (const ToolError& e) {
    if (e.Status() == kExitServer) throw Retry(e.what(), {{"exit_status", e.Status()}});
    throw;
  }
}

void Watcher::Login(OpenedServer& server) {
  const int result = server.server->Login(credentials_.User().c_str(), credentials_.Password().c_str());
  if (result == kLoginDone || result == kLoginAlready) return;
  const uint32_t error = server.server->GetLastError();
  json codes = {{"login_result", result}, {"exit_status", kExitLogin}};
  if (error != 0) codes["client_error"] = Hex(error);
  const std::string why = "login as " + Printable(credentials_.UserUtf8()) + " on " + server.label +
                          " failed: " + LoginResultWords(result) +
                          session_.LastErrorSuffix(*server.server);
  // "May not burn now" and a login that never reached the server pass; a refusal does not.
  if (result == kLoginBurnRight4 || (result == kLoginFailed && IsConnectionError(error))) {
    throw Retry(why, codes);
  }
  throw ImageFailed(why, codes);
}

void Watcher::Upload(Job& job, OpenedServer& server) {
  const std::string labelFile =
      job.receipt["label"].is_object() ? job.receipt["label"].value("file", "") : "";
  const std::string labelPath =
      labelFile.empty() ? "" : (LabelInWork(job).empty() ? labelFile : WorkPath(labelFile));
  std::optional<WatchedSource> image;
  std::optional<FileSource> label;
  try {
    image.emplace(WorkPath(job.name), paceMs_);
    if (!labelPath.empty()) {
      label.emplace(labelPath);
      if (label->Head(2) != "BM") {
        throw ImageFailed(Printable(labelFile) + " is not a BMP bitmap", {{"exit_status", kExitUsage}});
      }
    }
  } catch (const ToolError& e) {
    throw ImageFailed(e.what(), {{"exit_status", e.Status()}});
  }

  const int attempts = job.receipt.value("upload_attempts", 0) + 1;
  job.receipt["upload_attempts"] = attempts;
  job.receipt["state"] = "uploading";
  const std::string startedAt = watch::UtcNow();
  Save(job);  // before the first byte goes out
  Say("uploading", Printable(job.name) + ": uploading to " + server.label,
      {{"image", job.name}, {"server", server.label}, {"attempt", attempts}});

  UploadResult result;
  const auto started = std::chrono::steady_clock::now();
  try {
    result = UploadImage(session_, server, *image, options_.copies, label.has_value(),
                         ProgressMeter::Mode::kOff);
  } catch (const ToolError& e) {
    const uint32_t error = server.server->GetLastError();
    json codes = {{"exit_status", e.Status()}};
    if (error != 0) codes["client_error"] = Hex(error);
    // Cut off on the way, or no reply: the server has no job and the upload is made again.
    // A reply that refused the image, or a server that cannot take it as asked, is final.
    if (e.Status() == kExitQuery ||
        (e.Status() == kExitImage && (!image->AllRead() || error != 0))) {
      throw Retry(e.what(), codes);
    }
    throw ImageFailed(e.what(), codes);
  }
  // From the first byte to the server's answer, which comes once the image is stored.
  result.seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
  job.uploadedHere = true;
  job.receipt["job_id"] = result.jobId;
  job.receipt["state"] = "accepted";
  job.receipt["upload"] = {
      {"started_at", startedAt},
      {"seconds", result.seconds},
      {"bytes", result.bytes},
      {"bytes_per_second", result.seconds > 0 ? static_cast<double>(result.bytes) / result.seconds
                                              : 0.0}};
  Save(job);
  Say("uploaded",
      Printable(job.name) + ": uploaded as job " + std::to_string(result.jobId) + " in " +
          Seconds(result.seconds) + " s (" +
          FormatBytes(static_cast<uint64_t>(job.receipt["upload"]["bytes_per_second"].get<double>())) +
          "/s)",
      {{"image", job.name}, {"job_id", result.jobId}, {"upload", job.receipt["upload"]}});

  if (label) {
    try {
      const UploadResult labelResult = UploadLabel(session_, server, *label, ProgressMeter::Mode::kOff);
      job.receipt["label"]["sent"] = true;
      job.receipt["label"]["label_result"] = labelResult.labelResult;
      Save(job);
      Say("label", Printable(job.name) + ": label added", {{"image", job.name}});
    } catch (const ToolError& e) {
      // The job runs without its label; it is followed, then counted as failed.
      const uint32_t error = server.server->GetLastError();
      json codes = {{"exit_status", e.Status()}};
      if (error != 0) codes["client_error"] = Hex(error);
      job.receipt["label"]["sent"] = false;
      job.receipt["label_error"] = {{"reason", e.what()}, {"codes", codes}};
      Save(job);
      Warn("label", Printable(job.name) + ": " + e.what(), {{"image", job.name}, {"codes", codes}});
    }
  }
}

// The job's status now: the plug-in's own query for a job this run uploaded, else the job page
// by id. nullopt when the server reported none. Throws Retry when the query failed.
std::optional<int> Watcher::QueryStatus(Job& job, OpenedServer& server, int jobId) {
  RemoteServer& remote = *server.server;
  if (job.uploadedHere) {
    const int status = remote.QueryJobStatus();
    if (status >= 0) return status;
    if (remote.GetLastError() != 0) {
      throw Retry("the status query for job " + std::to_string(jobId) + " failed" +
                      session_.LastErrorSuffix(remote),
                  {{"client_error", Hex(remote.GetLastError())}});
    }
  }
  int id = jobId;
  if (!remote.BuildJobStatusUrl(&id)) {
    throw ImageFailed("job id " + std::to_string(jobId) + " cannot be asked for", json::object());
  }
  const std::string url = remote.GetRequestUrl();
  const std::string replyFile = folder_.Work() + "/.status/job.html";
  if (!remote.SendGet(url.c_str(), replyFile.c_str(), true)) {
    throw Retry("the status query for job " + std::to_string(jobId) + " failed" +
                    session_.LastErrorSuffix(remote),
                {{"client_error", Hex(remote.GetLastError())}});
  }
  std::ifstream in(replyFile, std::ios::binary);
  std::string body(64 * 1024, '\0');
  in.read(body.data(), static_cast<std::streamsize>(body.size()));
  body.resize(static_cast<size_t>(in.gcount()));
  return JobStatusFromBody(body);
}

void Watcher::Follow(Job& job, OpenedServer& server) {
  const int jobId = job.receipt["job_id"].get<int>();
  int last = -1;
  if (!job.receipt["statuses"].empty()) last = job.receipt["statuses"].back().value("status", -1);
  int unknown = 0;
  for (;;) {
    const std::optional<int> status = QueryStatus(job, server, jobId);
    if (!status) {
      // A server that forgot the job (restarted without it) is asked a few times, then given up.
      if (++unknown >= 5) {
        throw ImageFailed(server.label + " reports no status for job " + std::to_string(jobId),
                          {{"job_id", jobId}});
      }
    } else {
      unknown = 0;
      if (*status != last) {
        last = *status;
        job.receipt["statuses"].push_back(
            {{"status", last}, {"text", JobStatusWords(last)}, {"at", watch::UtcNow()}});
        Save(job);
        Say("status",
            Printable(job.name) + ": job " + std::to_string(jobId) + ": " + JobStatusWords(last),
            {{"image", job.name}, {"job_id", jobId}, {"status", last},
             {"status_text", JobStatusWords(last)}});
      }
      if (JobStatusIsFinal(last)) {
        job.receipt["final_status"] = last;
        job.receipt["final_status_text"] = JobStatusWords(last);
        if (JobStatusIsFailure(last)) {
          Finish(job, false, "job " + std::to_string(jobId) + " failed on " + server.label,
                 {{"job_status", last}, {"exit_status", kExitJobFailed}});
        } else if (job.receipt.contains("label_error")) {
          Finish(job, false, job.receipt["label_error"]["reason"].get<std::string>(),
                 job.receipt["label_error"]["codes"]);
        } else if (job.receipt["label"].is_object() &&
                   !job.receipt["label"].value("sent", false)) {
          Finish(job, false, "the watcher stopped before the label was sent; the job ran without it",
                 json::object());
        } else {
          Finish(job, true, "", json::object());
        }
        return;
      }
    }
    if (!folder_.Sleep(options_.interval)) {
      stopping_ = true;
      Say("stopping",
          Printable(job.name) + ": stopping; the next start follows job " + std::to_string(jobId),
          {{"image", job.name}, {"job_id", jobId}});
      return;
    }
  }
}

void Watcher::Finish(Job& job, bool done, const std::string& reason, const json& codes) {
  const std::string folder = done ? folder_.Done() : folder_.Failed();
  job.receipt["state"] = done ? "done" : "failed";
  job.receipt["ended_at"] = watch::UtcNow();
  if (!done) {
    job.receipt["reason"] = reason;
    job.receipt["result_codes"] = codes;
  }
  // One number for image, receipt and label, so that the three stay together.
  const std::string label = LabelInWork(job);
  json final;
  for (int n = 1;; ++n) {
    const std::string image = n == 1 ? job.name : watch::NumberedName(job.name, n);
    const std::string labelName =
        label.empty() ? "" : (n == 1 ? label : watch::NumberedName(label, n));
    if (watch::Exists(folder + "/" + image) || watch::Exists(folder + "/" + image + ".json") ||
        (!labelName.empty() && watch::Exists(folder + "/" + labelName))) {
      continue;
    }
    final = {{"folder", done ? "done" : "failed"}, {"image", image}, {"receipt", image + ".json"}};
    if (!labelName.empty()) final["label"] = labelName;
    break;
  }
  job.receipt["final"] = final;
  try {
    watch::WriteJsonFile(folder_.Work(), ReceiptName(job.name), job.receipt);
  } catch (const ToolError& e) {
    Warn("receipt", Printable(job.name) + ": " + e.what(), {{"image", job.name}});
  }
  MoveToFinal(job);
  const std::string where = final["folder"].get<std::string>() + "/" + final["image"].get<std::string>();
  if (done) {
    Say("done", Printable(job.name) + ": done (" + Printable(where) + ")",
        {{"image", job.name}, {"moved_to", where}, {"job_id", job.receipt.value("job_id", json())}});
  } else {
    Warn("failed", Printable(job.name) + " failed: " + reason + " (" + Printable(where) + ")",
         {{"image", job.name}, {"moved_to", where}, {"reason", reason}, {"codes", codes}});
  }
}

// Moves image, label and receipt to where the receipt's "final" names; what was moved already
// is skipped, so that a restart can finish the moves.
void Watcher::MoveToFinal(Job& job) {
  const json& final = job.receipt["final"];
  const std::string folder = folder_.Dir() + "/" + final["folder"].get<std::string>();
  std::vector<std::pair<std::string, std::string>> moves = {
      {job.name, final["image"].get<std::string>()}};
  if (final.contains("label")) moves.emplace_back(LabelInWork(job), final["label"].get<std::string>());
  // The receipt goes last: while it is in .work/ a restart finishes the others.
  moves.emplace_back(ReceiptName(job.name), final["receipt"].get<std::string>());
  for (const auto& [from, to] : moves) {
    if (!watch::Exists(WorkPath(from))) continue;
    const int error = watch::MoveNoReplace(WorkPath(from), folder + "/" + to);
    if (error != 0) {
      Warn("move", "cannot move .work/" + Printable(from) + " to " + Printable(folder + "/" + to) +
                       ": " + std::strerror(error), {{"image", job.name}});
    }
  }
  watch::SyncFolder(folder);
  watch::SyncFolder(folder_.Work());
}

constexpr char kWatchFooter[] =
    "DIR holds the incoming images. An image is taken when it is moved into DIR or closed after\n"
    "writing; at start-up, files already there once their size has stopped changing (--settle).\n"
    "Names starting with \".\" or ending in .part or .tmp are never taken, nor .bmp files, which\n"
    "are labels: NAME.bmp beside an image of the same base name is its label (drop it first).\n"
    "--label-from: \"beside\" (default), \"none\", or a path in which {name} is the image's base\n"
    "name (relative paths start at DIR).\n"
    "\n"
    "Each image moves to DIR/.work/ before its upload, then to DIR/done/ or DIR/failed/ with a\n"
    "receipt NAME.json beside it (server, job id, sizes, SHA-256, upload time and rate, each job\n"
    "status with its time, the final status; on failure the reason and result codes). One job at\n"
    "a time: its status is followed to its end before the next image is taken. A restart finishes\n"
    "the job left in .work/: one the server accepted is followed, not uploaded again.\n"
    "An unreachable server or a temporary refusal is retried after --retry-first seconds, the\n"
    "wait doubling up to --retry-max; a refused login or image ends the image in failed/.\n"
    "SIGINT or SIGTERM stops once the current upload ended; a second one aborts the upload.\n"
    "A lock file keeps a second watcher off the same DIR.\n"
    "\n"
    "For tests: TAVONET_WATCH_PACE_MS pauses this many milliseconds after each 64 KiB piece of an\n"
    "image upload.\n";

}  // namespace

CLI::App* AddWatchCommand(CLI::App& app, HotFolderOptions& options) {
  CLI::App* watch = app.add_subcommand(
      "watch", "burn every image dropped into a folder, one job at a time, until stopped");
  watch->add_option("DIR", options.dir, "the hot folder")->required();
  watch->add_option("--server", options.server, "server name, address or HOST[:PORT]")->required();
  watch->add_option("--copies", options.copies, "number of copies of each image (default 1)")
      ->check(cli::WholeNumber(1, 9999));
  watch->add_option("--label-from", options.labelFrom,
                    "where labels come from: beside, none or a path with {name}");
  watch->add_option("--interval", options.interval, "seconds between status queries (default 1)")
      ->check(cli::RealNumber(0.05, 60.0));
  watch->add_option("--retry-first", options.retryFirst,
                    "seconds to wait after the first temporary failure (default 2)")
      ->check(cli::RealNumber(0.05, 3600.0));
  watch->add_option("--retry-max", options.retryMax,
                    "longest wait between two attempts (default 60)")
      ->check(cli::RealNumber(0.05, 86400.0));
  watch->add_option("--settle", options.settle,
                    "seconds a file found at start-up must stay unchanged (default 2)")
      ->check(cli::RealNumber(0.0, 3600.0));
  watch->footer(kWatchFooter);
  return watch;
}

int RunWatch(const GlobalOptions& global, const HotFolderOptions& options) {
  Session::RefuseImpossibleServer(options.server);
  HotFolderOptions checked = options;
  checked.retryMax = std::max(checked.retryMax, checked.retryFirst);
  Credentials credentials = ReadCredentials(global.user, global.passwordFile);
  HotFolder folder(options.dir, options.settle);
  StopSignals::Install();
  Session session(global.library);
  Watcher watcher(global, checked, folder, session, credentials);
  watcher.Say("watching",
              "watching " + Printable(folder.Dir()) + " for " + Printable(options.server) + " as " +
                  Printable(credentials.UserUtf8()),
              {{"dir", folder.Dir()}, {"server", options.server}, {"user", credentials.UserUtf8()}});
  watcher.Recover();
  while (!watcher.Stopping()) {
    const std::optional<std::string> next = folder.Next();
    if (!next) break;
    watcher.Take(*next);
  }
  watcher.Say("stopped", "stopped");
  return kExitOk;
}

}  // namespace tavonet::tool
