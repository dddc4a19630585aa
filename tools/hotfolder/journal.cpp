// SPDX-License-Identifier: GPL-2.0-or-later
// Journal files: JSON records written tmp-then-rename with fsync of file and folder.
#include "journal.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <fstream>
#include <sstream>

#include "folder_io.h"
#include "folder_layout.h"
#include "name_text.h"

namespace tavonet::hotfolder {
namespace {

using nlohmann::json;

// The fields JournalEntry reads; any other field of a record is kept in extra.
constexpr const char* kKnownFields[] = {
    "image", "server", "user", "copies", "taken_at", "state", "state_at", "taken_bytes",
    "taken_mtime_ns", "image_sha256", "image_bytes", "label", "upload_attempts", "retries",
    "last_error", "upload", "job_id", "accepted_by", "statuses", "outage_while_following",
    "unobserved_seconds", "final_status", "final_status_text", "reason", "result_codes", "ended_at", "final",
    "manifest_sha256", "kind", "folder"};

// Decides what FromJson puts in extra. A field that is read but not in the list would also land in
// extra, and ToJson, which starts from extra, would write its old value again even where WriteRun
// leaves the field out.
bool IsKnownField(const std::string& name) {
  for (const char* known : kKnownFields) {
    if (name == known) return true;
  }
  return false;
}

template <class T>
T Get(const json& value, const char* key, T fallback) {
  const auto it = value.find(key);
  // An absent key, a null and a value of the wrong type all give the fallback, so one bad field
  // does not cost the whole record: "copies": "2" is a string and reads as 1.
  if (it == value.end() || it->is_null()) return fallback;
  try {
    return it->get<T>();
  } catch (const json::exception&) {
    return fallback;
  }
}

std::string TempNameOf(const std::string& name) { return name + ".tmp"; }

// The fields of a run: the image's whole life, or one disc of a folder.
void WriteRun(const JournalEntry& e, json& out) {
  out["server"] = e.server;
  out["state"] = StateName(e.state);
  out["state_at"] = e.stateAt;
  if (!e.imageSha256.empty()) out["image_sha256"] = e.imageSha256;
  if (!e.manifestSha256.empty()) out["manifest_sha256"] = e.manifestSha256;
  out["image_bytes"] = e.imageBytes;
  if (e.label) {
    const LabelRecord& label = *e.label;
    out["label"] = {{"file", NameText(label.file)}, {"source", label.source}, {"sent", label.sent}};
    if (!label.format.empty()) out["label"]["format"] = label.format;
    if (!label.sha256.empty()) {
      out["label"]["sha256"] = label.sha256;
      out["label"]["bytes"] = label.bytes;
    }
    if (label.labelResult >= 0) out["label"]["label_result"] = label.labelResult;
  } else {
    out["label"] = nullptr;
  }
  out["upload_attempts"] = e.uploadAttempts;
  out["retries"] = e.retries;
  // Absent until known: a receipt holds "job_id" only for a job the server gave.
  if (!e.lastError.empty()) out["last_error"] = e.lastError;
  if (e.upload.is_object()) out["upload"] = e.upload;
  if (e.jobId >= 0) out["job_id"] = e.jobId;
  if (!e.acceptedBy.empty()) out["accepted_by"] = e.acceptedBy;
  json seen = json::array();
  for (const StatusSeen& s : e.statuses) seen.push_back({{"status", s.status}, {"text", s.text}, {"at", s.at}});
  out["statuses"] = seen;
  out["outage_while_following"] = e.outageWhileFollowing;
  // Three cases are kept apart: nullopt is written as null, a positive time as a number, and 0.0
  // not at all. ReadRun turns an absent field back into 0.0.
  if (!e.unobservedSeconds) {
    out["unobserved_seconds"] = nullptr;
  } else if (*e.unobservedSeconds > 0) {
    out["unobserved_seconds"] = *e.unobservedSeconds;
  }
  if (e.finalStatus >= 0) {
    out["final_status"] = e.finalStatus;
    // The text is looked up in statuses, where the last match wins; without a match it is left
    // out. It is not read back but derived again at each write.
    for (const StatusSeen& s : e.statuses) {
      if (s.status == e.finalStatus) out["final_status_text"] = s.text;
    }
  }
  if (!e.reason.empty()) out["reason"] = e.reason;
  if (e.resultCodes.is_object() && !e.resultCodes.empty()) out["result_codes"] = e.resultCodes;
  if (!e.endedAt.empty()) out["ended_at"] = e.endedAt;
}

void ReadRun(const json& value, JournalEntry& e) {
  e.server = Get<std::string>(value, "server", "");
  e.stateAt = Get<std::string>(value, "state_at", "");
  e.imageSha256 = Get<std::string>(value, "image_sha256", "");
  e.manifestSha256 = Get<std::string>(value, "manifest_sha256", "");
  e.imageBytes = Get<uint64_t>(value, "image_bytes", 0);
  if (value.contains("label") && value["label"].is_object()) {
    const json& l = value["label"];
    LabelRecord label;
    label.file = NameFromText(Get<std::string>(l, "file", ""));
    label.source = Get<std::string>(l, "source", "");
    label.format = Get<std::string>(l, "format", "");
    label.sha256 = Get<std::string>(l, "sha256", "");
    label.bytes = Get<uint64_t>(l, "bytes", 0);
    label.sent = Get<bool>(l, "sent", false);
    label.labelResult = Get<int>(l, "label_result", -1);
    e.label = label;
  }
  e.uploadAttempts = Get<int>(value, "upload_attempts", 0);
  e.retries = Get<int>(value, "retries", 0);
  e.lastError = Get<std::string>(value, "last_error", "");
  if (value.contains("upload") && value["upload"].is_object()) e.upload = value["upload"];
  e.jobId = Get<int>(value, "job_id", -1);
  e.acceptedBy = Get<std::string>(value, "accepted_by", "");
  if (value.contains("statuses") && value["statuses"].is_array()) {
    for (const json& s : value["statuses"]) {
      if (!s.is_object()) continue;
      e.statuses.push_back({Get<int>(s, "status", -1), Get<std::string>(s, "text", ""),
                            Get<std::string>(s, "at", "")});
    }
  }
  e.outageWhileFollowing = Get<bool>(value, "outage_while_following", false);
  const auto unobserved = value.find("unobserved_seconds");
  // Null is tested before Get is used, because Get gives its fallback for null and would turn a
  // time that cannot be known into 0.0.
  if (unobserved != value.end() && unobserved->is_null()) {
    e.unobservedSeconds = std::nullopt;
  } else {
    e.unobservedSeconds = Get<double>(value, "unobserved_seconds", 0.0);
  }
  e.finalStatus = Get<int>(value, "final_status", -1);
  e.reason = Get<std::string>(value, "reason", "");
  if (value.contains("result_codes") && value["result_codes"].is_object()) {
    e.resultCodes = value["result_codes"];
  }
  e.endedAt = Get<std::string>(value, "ended_at", "");
}

// A disc in the "discs" of a folder: its plan, with its run's fields over them.
json DiscJson(const PlannedDisc& planned, int disc, json run) {
  // A disc without a run has a null record and becomes just its plan with "state": "not-sent", the
  // value FolderFromJson looks for.
  if (!run.is_object()) run = {{"state", "not-sent"}};
  // The plan is written over the run, so a disc's "image_bytes" is the planned size and not the
  // run's count of uploaded bytes. FolderFromJson reads it back into planned.
  run["disc"] = disc;
  run["volume_id"] = planned.volumeId;
  run["files"] = planned.files;
  run["file_bytes"] = planned.fileBytes;
  run["image_bytes"] = planned.imageBytes;
  return run;
}

json FolderJson(const JournalEntry& e) {
  const FolderRecord& f = *e.folder;
  json discs = json::array();
  for (int i = 0; i < f.Discs(); ++i) {
    const json& record = i < static_cast<int>(f.records.size()) ? f.records[i] : json();
    // The disc under way has no record of its own: its fields are still in the entry, and RunJson
    // supplies them. With disc 2 of 3, i is 1 and i + 1 matches; disc 1 comes from its record and
    // disc 3 is not sent. Once ended is set, no disc is live.
    const bool live = !record.is_object() && i + 1 == f.disc && !f.ended;
    discs.push_back(DiscJson(f.planned[i], i + 1, live ? e.RunJson() : record));
  }
  // "reproducible" only restates whether date is set, and FolderFromJson does not read it. An
  // empty medium goes out as null and comes back as "".
  return {{"medium", f.medium.empty() ? json() : json(f.medium)},
          {"disc_bytes", f.discBytes},
          {"date", f.date ? json(*f.date) : json()},
          {"reproducible", f.date.has_value()},
          {"tree_sha256", f.treeSha256},
          {"disc", f.disc},
          {"ended", f.ended},
          {"notes", f.notes},
          {"discs", discs}};
}

FolderRecord FolderFromJson(const json& f) {
  FolderRecord folder;
  folder.medium = Get<std::string>(f, "medium", "");
  folder.discBytes = Get<uint64_t>(f, "disc_bytes", 0);
  if (f.contains("date") && f["date"].is_number_integer()) folder.date = f["date"].get<int64_t>();
  folder.treeSha256 = Get<std::string>(f, "tree_sha256", "");
  // disc and ended must be read before the loop, which uses them to find the disc under way.
  folder.disc = Get<int>(f, "disc", 0);
  folder.ended = Get<bool>(f, "ended", false);
  if (f.contains("notes") && f["notes"].is_array()) folder.notes = f["notes"];
  if (f.contains("discs") && f["discs"].is_array()) {
    for (const json& d : f["discs"]) {
      if (!d.is_object()) continue;
      folder.planned.push_back({Get<std::string>(d, "volume_id", ""), Get<uint64_t>(d, "files", 0),
                                Get<uint64_t>(d, "file_bytes", 0), Get<uint64_t>(d, "image_bytes", 0)});
      const bool live = static_cast<int>(folder.planned.size()) == folder.disc && !folder.ended;
      const bool ran = Get<std::string>(d, "state", "not-sent") != "not-sent";
      // The live disc's fields are dropped here because ReadRun loads them from the top level of
      // the record. Keeping them would make FolderJson write the stale copy, as it treats a disc
      // with a record as not live.
      folder.records.push_back(ran && !live ? d : json());
    }
  }
  return folder;
}

}  // namespace

uint64_t JournalEntry::UploadBytes() const {
  // disc counts from 1 and planned from 0, so disc 2 reads planned[1]. Before the plan disc is 0,
  // the range test fails and takenBytes is used.
  if (folder && folder->disc >= 1 && folder->disc <= folder->Discs()) {
    return folder->planned[static_cast<size_t>(folder->disc - 1)].imageBytes;
  }
  return takenBytes;
}

ItemKind JournalEntry::Kind() const {
  return folder ? ItemKind{true, folder->disc, folder->Discs()} : ItemKind{};
}

json JournalEntry::RunJson() const {
  json out = json::object();
  // ToJson reaches this through FolderJson for the live disc, so it must not write the folder or
  // call ToJson, or the calls would never end.
  WriteRun(*this, out);
  // "label_error" is not among the known fields, so it lives in extra and has to be copied
  // separately.
  if (extra.is_object() && extra.contains("label_error")) out["label_error"] = extra["label_error"];
  return out;
}

json JournalEntry::ToJson() const {
  json out = extra.is_object() ? extra : json::object();
  out["image"] = NameText(image);
  out["user"] = user;
  out["copies"] = copies;
  out["taken_at"] = takenAt;
  out["taken_bytes"] = takenBytes;
  out["taken_mtime_ns"] = takenMtimeNs;
  WriteRun(*this, out);
  if (final) {
    out["final"] = {{"folder", final->folder}, {"image", NameText(final->image)},
                    {"receipt", NameText(final->receipt)}};
    if (!final->label.empty()) out["final"]["label"] = NameText(final->label);
  }
  if (folder) {
    out["kind"] = "folder";
    out["folder"] = FolderJson(*this);
  }
  return out;
}

std::optional<JournalEntry> JournalEntry::FromJson(const json& value) {
  if (!value.is_object()) return std::nullopt;
  JournalEntry e;
  e.image = NameFromText(Get<std::string>(value, "image", ""));
  const std::optional<ImageState> state = StateFromName(Get<std::string>(value, "state", ""));
  // Name and state are the only required fields; the others get defaults. ReadAll lists a record
  // refused here as unreadable.
  if (e.image.empty() || !state) return std::nullopt;
  e.state = *state;
  e.user = Get<std::string>(value, "user", "");
  e.copies = Get<int>(value, "copies", 1);
  e.takenAt = Get<std::string>(value, "taken_at", "");
  e.takenBytes = Get<uint64_t>(value, "taken_bytes", 0);
  e.takenMtimeNs = Get<int64_t>(value, "taken_mtime_ns", 0);
  ReadRun(value, e);
  if (value.contains("final") && value["final"].is_object()) {
    const json& f = value["final"];
    FinalPlace place{Get<std::string>(f, "folder", ""), NameFromText(Get<std::string>(f, "image", "")),
                     NameFromText(Get<std::string>(f, "receipt", "")),
                     NameFromText(Get<std::string>(f, "label", ""))};
    // A place lacking its folder, image or receipt is ignored as a whole; the label may be empty.
    if (!place.folder.empty() && !place.image.empty() && !place.receipt.empty()) e.final = place;
  }
  if (Get<std::string>(value, "kind", "") == "folder" && value.contains("folder") &&
      value["folder"].is_object()) {
    e.folder = FolderFromJson(value["folder"]);
  }
  json extra = json::object();
  for (auto it = value.begin(); it != value.end(); ++it) {
    if (!IsKnownField(it.key())) extra[it.key()] = it.value();
  }
  e.extra = extra;
  return e;
}

bool WriteFileAtomically(const std::string& dir, const std::string& name,
                         const std::string& tempName, const std::string& text, std::string* why) {
  const std::string temp = dir + "/" + tempName;
  // Builds the message from errno before unlink can change it, so errno must still be that of the
  // failed call on entry. That is why it is saved around close below.
  const auto fail = [&](const char* what) {
    if (why != nullptr) *why = std::string("cannot ") + what + " " + dir + "/" + name + ": " + std::strerror(errno);
    ::unlink(temp.c_str());
    return false;
  };
  // O_TRUNC empties a temporary file left by an interrupted write, so no old bytes can follow the
  // new text.
  const int fd = ::open(temp.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
  if (fd < 0) return fail("write");
  size_t done = 0;
  while (done < text.size()) {
    // A write may take fewer bytes than offered: of 10000, 4096 may go out, and the next call
    // starts at offset 4096 with 5904 left.
    const ssize_t n = ::write(fd, text.data() + done, text.size() - done);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      if (n == 0) errno = ENOSPC;
      const int error = errno;
      ::close(fd);
      errno = error;
      return fail("write");
    }
    done += static_cast<size_t>(n);
  }
  // The data must be on disk before the rename; otherwise a crash could leave the final name on an
  // empty or partial file.
  if (::fsync(fd) != 0) {
    const int error = errno;
    ::close(fd);
    errno = error;
    return fail("write");
  }
  if (::close(fd) != 0) return fail("write");
  if (::rename(temp.c_str(), (dir + "/" + name).c_str()) != 0) return fail("replace");
  // The rename changes the folder, which needs its own sync to survive a crash. The temporary name
  // is gone by now and the new file is in place, so fail with its unlink is not used.
  const int synced = SyncFolder(dir);
  if (synced != 0) {
    errno = synced;
    if (why != nullptr) *why = "cannot sync " + dir + ": " + std::strerror(synced);
    return false;
  }
  return true;
}

std::string UtcNow() {
  const auto now = std::chrono::system_clock::now();
  const std::time_t seconds = std::chrono::system_clock::to_time_t(now);
  // The whole seconds come from parts, so just the remainder is kept: 1700000000123 ms gives 123.
  const long millis = static_cast<long>(
      std::chrono::duration_cast<std::chrono::milliseconds>(now.time_since_epoch()).count() % 1000);
  std::tm parts {};
  ::gmtime_r(&seconds, &parts);
  char text[64];
  std::snprintf(text, sizeof text, "%04d-%02d-%02dT%02d:%02d:%02d.%03ldZ", parts.tm_year + 1900,
                parts.tm_mon + 1, parts.tm_mday, parts.tm_hour, parts.tm_min, parts.tm_sec, millis);
  return text;
}

Journal::Journal(std::string workDir) : dir_(std::move(workDir)) {}

std::string Journal::PathOf(const std::string& image) const { return dir_ + "/" + JournalName(image); }

bool Journal::Write(const JournalEntry& entry, std::string* why) const {
  const std::string name = JournalName(entry.image);
  // The replace handler puts U+FFFD for bytes that are not valid UTF-8; the default handler would
  // throw instead.
  const std::string text =
      entry.ToJson().dump(2, ' ', false, json::error_handler_t::replace) + "\n";
  return WriteFileAtomically(dir_, name, TempNameOf(name), text, why);
}

namespace {
std::optional<JournalEntry> ReadEntry(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return std::nullopt;
  std::ostringstream text;
  text << in.rdbuf();
  const json value = json::parse(text.str(), nullptr, false);
  if (value.is_discarded()) return std::nullopt;
  return JournalEntry::FromJson(value);
}
}  // namespace

std::optional<JournalEntry> Journal::Read(const std::string& image) const {
  std::optional<JournalEntry> entry = ReadEntry(PathOf(image));
  // The record's own image must match, so a file found under this name for another image counts as
  // no journal.
  if (entry && entry->image != image) return std::nullopt;
  return entry;
}

std::vector<JournalEntry> Journal::ReadAll(std::vector<std::string>* unreadable) const {
  std::vector<JournalEntry> entries;
  for (const std::string& name : NamesIn(dir_)) {
    if (name.rfind(".job-", 0) != 0) continue;
    const std::string path = dir_ + "/" + name;
    // This would also unlink the file of a write still going on, so ReadAll must not run beside
    // Write on the same folder: the rename would find no temporary file.
    if (name.size() > 4 && name.compare(name.size() - 4, 4, ".tmp") == 0) {
      ::unlink(path.c_str());  // a write that never committed
      continue;
    }
    std::optional<JournalEntry> entry = ReadEntry(path);
    // A journal under a name that is not its image's would be written elsewhere next time.
    if (!entry || JournalName(entry->image) != name) {
      if (unreadable != nullptr) unreadable->push_back(name);
      continue;
    }
    entries.push_back(std::move(*entry));
  }
  // Times compare as text, which follows time order for the fixed-width form UtcNow gives; equal
  // times keep the order of NamesIn.
  std::stable_sort(entries.begin(), entries.end(), [](const JournalEntry& a, const JournalEntry& b) {
    return a.takenAt < b.takenAt;
  });
  return entries;
}

void Journal::Remove(const std::string& image) const {
  const std::string path = PathOf(image);
  ::unlink((path + ".tmp").c_str());
  ::unlink(path.c_str());
  // Without the sync a crash could bring the removed journal back for the next ReadAll.
  SyncFolder(dir_);
}

}  // namespace tavonet::hotfolder
