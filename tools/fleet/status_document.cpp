// SPDX-License-Identifier: GPL-2.0-or-later
// The status document: built from a snapshot, written as a file, read back and printed.
#include "status_document.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <fstream>
#include <sstream>

#include "hotfolder/name_text.h"

namespace tavonet::fleet {
namespace {

using nlohmann::json;

// Keeps "unknown" apart from zero: an empty optional becomes null, while a burn right of 0 stays
// 0.
template <class T>
json OrNull(const std::optional<T>& value) {
  return value ? json(*value) : json(nullptr);
}

json TimeOrNull(const std::optional<WallTime>& time) {
  return time ? json(Rfc3339(*time)) : json(nullptr);
}

// The first ten characters of "2031-05-06T07:08:09Z" are "2031-05-06", so days here change at
// midnight UTC, not local time.
std::string DateOf(WallTime time) { return Rfc3339(time).substr(0, 10); }

// "kind", "disc" and "discs" of an item (null for an image, or a folder not yet divided).
json WithKind(json item, const ItemKind& kind) {
  item["kind"] = kind.folder ? "folder" : "image";
  // Disc numbers count from 1; a 0 means none is set and becomes null, as a default json() is
  // null.
  item["disc"] = kind.folder && kind.disc > 0 ? json(kind.disc) : json();
  item["discs"] = kind.folder && kind.discs > 0 ? json(kind.discs) : json();
  return item;
}

json ServerJson(const ServerView& s) {
  json upload = nullptr;
  // Without a running upload the key is still written, as null, so every server object has the
  // same keys.
  if (s.upload)
    upload = WithKind({{"image", hotfolder::NameText(s.upload->image)},
                       {"bytes_sent", s.upload->bytesSent}, {"bytes_total", s.upload->bytesTotal}},
                      s.upload->kind);
  return {{"id", s.id}, {"name", OrNull(s.name)}, {"address", s.address}, {"port", s.port},
          {"state", s.state}, {"since", Rfc3339(s.since)}, {"burn_right", OrNull(s.burnRight)},
          {"free_disk_bytes", OrNull(s.freeDiskBytes)}, {"unfinished_jobs", s.unfinishedJobs},
          {"last_rate", OrNull(s.lastRate)}, {"upload", upload},
          {"last_error", OrNull(s.lastError)}, {"next_retry", TimeOrNull(s.nextRetry)}};
}

json CountersJson(const ServerCounters& c) {
  // Counts are per bucket, not cumulative, and the last one has no upper bound of its own: it
  // takes whatever exceeds the final entry of bounds.
  json bounds = json::array(), counts = json::array();
  for (double b : UploadSeconds::kBounds) bounds.push_back(b);
  for (uint64_t n : c.uploadSeconds.counts) counts.push_back(n);
  return {{"done", c.done}, {"failed", c.failed}, {"uncertain", c.uncertain},
          {"bytes_uploaded", c.bytesUploaded},
          {"upload_seconds", {{"bounds", bounds}, {"counts", counts},
                              {"sum", c.uploadSeconds.sum}, {"count", c.uploadSeconds.count}}}};
}

// Readers of a document from a file: whatever it holds, never a throw.
std::string TextOf(const json& object, const char* key, const char* absent = "-") {
  // Absent, null and a non-object parent all give the same fallback. Callers pass "" to test for
  // presence and leave the default "-" for printing.
  if (!object.is_object()) return absent;
  const auto it = object.find(key);
  if (it == object.end() || it->is_null()) return absent;
  // Strings are taken without their quotes; other values are shown as JSON text, so the number 12
  // gives "12".
  std::string text = it->is_string() ? it->get<std::string>() : it->dump();
  // Names come from the folder: control bytes would reach the terminal.
  for (char& c : text)
    if (static_cast<unsigned char>(c) < 0x20 || c == 0x7f) c = '?';
  return text;
}

double NumberOf(const json& object, const char* key) {
  if (!object.is_object()) return 0;
  const auto it = object.find(key);
  // A missing or non-numeric value reads as 0, so callers treat 0 as nothing to show.
  return it != object.end() && it->is_number() ? it->get<double>() : 0;
}

// An item's name as a line shows it: "disc.iso", a folder "scans/", one of a set "scans/ (disc
// 2 of 3)", a receipt of a set "scans/ (3 discs)".
std::string ItemText(const json& item) {
  std::string text = TextOf(item, "image");
  if (TextOf(item, "kind", "") != "folder") return text;
  text += "/";
  // A null or missing disc reads as 0, which tells the two forms apart: disc 2 with discs 3 gives
  // "(disc 2 of 3)", no disc with discs 3 gives "(3 discs)". A set of one disc gets no suffix.
  const double disc = NumberOf(item, "disc"), discs = NumberOf(item, "discs");
  if (disc > 0 && discs > 1) {
    text += " (disc " + TextOf(item, "disc") + " of " + TextOf(item, "discs") + ")";
  } else if (disc == 0 && discs > 1) {
    text += " (" + TextOf(item, "discs") + " discs)";
  }
  return text;
}

const json& ArrayOf(const json& object, const char* key) {
  // Static because the function returns a reference: a local empty array would be gone before the
  // caller's loop. Otherwise the result points into object, which must outlive it.
  static const json empty = json::array();
  if (!object.is_object()) return empty;
  const auto it = object.find(key);
  return it != object.end() && it->is_array() ? *it : empty;
}

std::string Mib(double bytes) {
  char text[32];
  // Divides by 1024 twice: 1572864 bytes give "1.5 MiB".
  std::snprintf(text, sizeof text, "%.1f MiB", bytes / (1024.0 * 1024.0));
  return text;
}

std::string Progress(double sent, double total) {
  std::string line = Mib(sent) + " of " + Mib(total);
  // An empty or unknown total would divide by zero, so the percentage is left out. 1 MiB sent of 4
  // MiB gives "1.0 MiB of 4.0 MiB (25%)".
  if (total > 0) {
    char percent[16];
    std::snprintf(percent, sizeof percent, " (%.0f%%)", 100.0 * sent / total);
    line += percent;
  }
  return line;
}

}  // namespace

constexpr double UploadSeconds::kBounds[];

std::string Rfc3339(WallTime time) {
  const std::time_t seconds = std::chrono::system_clock::to_time_t(time);
  std::tm utc{};
  // The _r form fills the caller's own tm, so threads formatting times together do not share a
  // static buffer.
  gmtime_r(&seconds, &utc);
  char text[32];
  // Four-digit years give exactly 20 characters; DateOf relies on the first ten and StatusText
  // checks the length.
  std::strftime(text, sizeof text, "%Y-%m-%dT%H:%M:%SZ", &utc);
  return text;
}

void UploadSeconds::Add(double seconds) {
  // Finds the first bound not below seconds: a time equal to kBounds[0] lands in bucket 0, one
  // just above it in bucket 1. The search stops at kBuckets - 1, which catches everything longer.
  size_t bucket = 0;
  while (bucket < kBuckets - 1 && seconds > kBounds[bucket]) ++bucket;
  ++counts[bucket];
  sum += seconds;
  ++count;
}

// Works only on the snapshot and the time passed in, so it needs no lock and all sections describe
// the same moment.
json StatusDocument(const StatusSnapshot& s, WallTime generated) {
  json servers = json::array();
  for (const ServerView& server : s.servers) servers.push_back(ServerJson(server));
  json queue = json::array();
  for (const QueuedView& q : s.queue)
    queue.push_back(WithKind({{"image", hotfolder::NameText(q.image)}, {"size", q.size},
                              {"since", Rfc3339(q.since)}, {"server", OrNull(q.server)}},
                             q.kind));
  json inFlight = json::array();
  for (const InFlightView& f : s.inFlight)
    inFlight.push_back(WithKind({{"image", hotfolder::NameText(f.image)}, {"server", f.server}, {"state", hotfolder::StateName(f.state)},
                                 {"job_id", OrNull(f.jobId)}, {"job_status", OrNull(f.jobStatus)},
                                 {"bytes_sent", f.bytesSent}, {"bytes_total", f.bytesTotal},
                                 {"since", Rfc3339(f.since)}},
                                f.kind));
  json receipts = json::array();
  // A receipt has no ItemKind: a set discs value marks it as a folder. No "disc" key is written,
  // which makes ItemText choose its "(3 discs)" form.
  for (const ReceiptView& r : s.receipts)
    receipts.push_back({{"image", hotfolder::NameText(r.image)}, {"outcome", r.outcome}, {"server", r.server},
                        {"job_id", OrNull(r.jobId)}, {"reason", OrNull(r.reason)},
                        {"bytes", r.bytes}, {"finished", Rfc3339(r.finished)},
                        {"action", OrNull(r.action)}, {"kind", r.discs ? "folder" : "image"},
                        {"discs", OrNull(r.discs)}});
  // Totals of a day that has passed are today's zeros.
  DayTotals today = s.today;
  // Changes the copy only; the board's own totals start afresh with the next RecordFinal. With a
  // last receipt at 23:50 UTC, a document made at 00:10 shows zeros under the new date.
  if (today.date != DateOf(generated)) today = DayTotals{DateOf(generated)};
  // Starts as an object so that a fleet without counters yields {} and not null.
  json byServer = json::object();
  for (const auto& [id, counters] : s.byServer) byServer[id] = CountersJson(counters);
  return {{"version", kStatusVersion},
          {"generated", Rfc3339(generated)},
          {"folder", hotfolder::NameText(s.folder)},
          {"watcher", {{"pid", s.pid}, {"started", Rfc3339(s.started)}, {"stopping", s.stopping}}},
          {"servers", servers},
          {"queue", queue},
          {"in_flight", inFlight},
          {"receipts", receipts},
          {"today", {{"date", today.date}, {"images", today.images}, {"bytes", today.bytes},
                     {"discs", today.discs}, {"failures", today.failures},
                     {"uncertain", today.uncertain}}},
          {"counters", {{"images_taken", s.imagesTaken}, {"by_server", byServer}}}};
}

StatusBoard::StatusBoard(std::string folder, long pid, WallTime started) {
  snapshot_.folder = std::move(folder);
  snapshot_.pid = pid;
  snapshot_.started = started;
  // Gives the totals a date before the first image has ended.
  snapshot_.today.date = DateOf(started);
}

void StatusBoard::RecordFinal(const ReceiptView& receipt, int discs) {
  std::lock_guard<std::mutex> lock(mutex_);
  StatusSnapshot& s = snapshot_;
  // Newest first: new receipts enter at the front and the oldest fall off the back once
  // kStatusReceipts is exceeded. StatusText relies on this order.
  s.receipts.push_front(receipt);
  while (s.receipts.size() > kStatusReceipts) s.receipts.pop_back();
  // The day is that of the receipt's finish, not of this call; a date other than the current one
  // replaces the totals before this image is counted.
  const std::string date = DateOf(receipt.finished);
  if (s.today.date != date) s.today = DayTotals{date};
  // Images and bytes count whatever the outcome; only the split below depends on it.
  ++s.today.images;
  s.today.bytes += receipt.bytes;
  ServerCounters& counters = s.byServer[receipt.server];
  if (receipt.outcome == "done") {
    // A negative count is taken as 0, since the cast to unsigned would turn it into a huge number.
    // Discs are added for finished jobs only.
    s.today.discs += static_cast<uint64_t>(discs > 0 ? discs : 0);
    ++counters.done;
  } else if (receipt.outcome == "uncertain") {
    ++s.today.uncertain;
    ++counters.uncertain;
  } else {
    // Any outcome other than "done" or "uncertain" counts as a failure.
    ++s.today.failures;
    ++counters.failed;
  }
}

void StatusBoard::RecordUpload(const std::string& server, uint64_t bytes, double seconds) {
  std::lock_guard<std::mutex> lock(mutex_);
  // The entry is made on a server's first upload, possibly before RecordFinal has seen that
  // server. Today's totals are not touched here, as RecordFinal adds the image's bytes to them.
  ServerCounters& counters = snapshot_.byServer[server];
  counters.bytesUploaded += bytes;
  counters.uploadSeconds.Add(seconds);
}

StatusSnapshot StatusBoard::Snapshot() const {
  std::lock_guard<std::mutex> lock(mutex_);
  // Returns a copy made under the lock, so the slower JSON work runs without holding up threads
  // that record.
  return snapshot_;
}

json StatusBoard::Document() const {
  // Snapshot takes mutex_ itself, so this must not be called with it held.
  return StatusDocument(Snapshot(), std::chrono::system_clock::now());
}

bool WriteStatusFile(const std::string& dir, const json& document, std::string* why) {
  const std::string path = dir + "/" + kStatusFileName;
  // The temporary file sits in the same directory because rename replaces the target in one step
  // only within a file system; a reader finds the old document or the new one, never half of one.
  const std::string temp = path + ".tmp";
  // File names may hold bytes that are not UTF-8; the replace handler substitutes them where dump
  // would otherwise throw.
  const std::string text = document.dump(2, ' ', false, json::error_handler_t::replace) + "\n";
  // O_TRUNC clears a temporary file left by an earlier run. The name is fixed, so two writers must
  // not share a directory.
  const int fd = ::open(temp.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
  if (fd < 0) {
    *why = "cannot write " + temp + ": " + std::strerror(errno);
    return false;
  }
  size_t done = 0;
  while (done < text.size()) {
    const ssize_t n = ::write(fd, text.data() + done, text.size() - done);
    // An interrupted call wrote nothing: done stays as it is and the same bytes are tried again.
    // Short writes are handled by advancing done below.
    if (n < 0 && errno == EINTR) continue;
    // The message is built before close and unlink, either of which could overwrite errno.
    if (n <= 0) {
      *why = "cannot write " + temp + ": " + std::strerror(errno);
      ::close(fd);
      ::unlink(temp.c_str());
      return false;
    }
    done += static_cast<size_t>(n);
  }
  // Some file systems report a write error only at close, so a failed close skips the rename and
  // the previous status file stays in place.
  if (::close(fd) != 0 || ::rename(temp.c_str(), path.c_str()) != 0) {
    *why = "cannot write " + path + ": " + std::strerror(errno);
    ::unlink(temp.c_str());
    return false;
  }
  return true;
}

std::optional<json> ReadStatusFile(const std::string& hotFolder, std::string* why) {
  const std::string path = hotFolder + "/.work/" + kStatusFileName;
  std::ifstream in(path, std::ios::binary);
  if (!in) {
    *why = "no status in " + hotFolder + " (" + path + ": " + std::strerror(errno) +
           "): is a watcher running there?";
    return std::nullopt;
  }
  std::ostringstream text;
  text << in.rdbuf();
  // With exceptions turned off, malformed text gives a discarded value, which the next test
  // catches along with JSON of another shape.
  json document = json::parse(text.str(), nullptr, false);
  if (document.is_discarded() || !document.is_object() || !document.contains("version")) {
    *why = path + " is not a status document";
    return std::nullopt;
  }
  return document;
}

std::string StatusText(const json& doc, WallTime now) {
  std::ostringstream out;
  // Indexing a const object with a missing key is not allowed, hence the contains test. The
  // conditional yields a temporary copy whose life the reference extends.
  const json& watcher = doc.contains("watcher") ? doc["watcher"] : json(nullptr);
  out << "folder " << TextOf(doc, "folder") << ": watcher " << TextOf(watcher, "pid")
      << " since " << TextOf(watcher, "started");
  if (watcher.is_object() && watcher.value("stopping", false)) out << ", stopping";
  out << "; status of " << TextOf(doc, "generated");
  const std::string generated = TextOf(doc, "generated", "");
  if (generated.size() == 20 && generated.compare(0, 10, Rfc3339(now).substr(0, 10)) == 0) {
    std::tm tm{};
    if (strptime(generated.c_str(), "%Y-%m-%dT%H:%M:%SZ", &tm)) {
      // timegm reads the fields as UTC, matching the trailing Z; mktime would shift the age by the
      // local zone's offset.
      const double age =
          std::difftime(std::chrono::system_clock::to_time_t(now), timegm(&tm));
      if (age >= 10) out << " (" << static_cast<long>(age) << " s old: is the watcher running?)";
    }
  }
  out << "\n";
  const json& servers = ArrayOf(doc, "servers");
  out << "servers: " << servers.size() << "\n";
  for (const json& s : servers) {
    out << "  " << TextOf(s, "id");
    // A null name reads as "" here, so the parentheses appear only for a server that has given its
    // name.
    if (TextOf(s, "name", "").size()) out << " (" << TextOf(s, "name") << ")";
    out << ": " << TextOf(s, "state") << " since " << TextOf(s, "since") << ", "
        << NumberOf(s, "unfinished_jobs") << " unfinished";
    // The rate is in bytes per second: 5242880 prints "5.0 MiB/s". An unknown rate reads as 0 and
    // is left out.
    if (NumberOf(s, "last_rate") > 0) out << ", last upload " << Mib(NumberOf(s, "last_rate")) << "/s";
    // ServerJson writes null when nothing is uploading, which is_object turns away before the
    // fields are read.
    if (s.is_object() && s.contains("upload") && s["upload"].is_object())
      out << ", uploading " << ItemText(s["upload"]) << " "
          << Progress(NumberOf(s["upload"], "bytes_sent"), NumberOf(s["upload"], "bytes_total"));
    if (TextOf(s, "next_retry", "").size()) out << ", next try " << TextOf(s, "next_retry");
    if (TextOf(s, "last_error", "").size()) out << ", last error: " << TextOf(s, "last_error");
    out << "\n";
  }
  const json& queue = ArrayOf(doc, "queue");
  out << "queue: " << queue.size() << " image(s)\n";
  for (const json& q : queue) {
    out << "  " << ItemText(q);
    // Shown only when the entry carries a server; null means none is named for it.
    if (TextOf(q, "server", "").size()) out << ", queued for " << TextOf(q, "server");
    out << ", " << Mib(NumberOf(q, "size")) << ", since " << TextOf(q, "since") << "\n";
  }
  const json& inFlight = ArrayOf(doc, "in_flight");
  out << "in flight: " << inFlight.size() << "\n";
  for (const json& f : inFlight) {
    out << "  " << ItemText(f) << " on " << TextOf(f, "server") << ": "
        << TextOf(f, "state");
    if (TextOf(f, "job_id", "").size()) out << ", job " << TextOf(f, "job_id");
    if (TextOf(f, "job_status", "").size()) out << " status " << TextOf(f, "job_status");
    // Byte progress is printed only in this state; the others show just the state and any job id
    // and status.
    if (TextOf(f, "state", "") == "uploading")
      out << ", " << Progress(NumberOf(f, "bytes_sent"), NumberOf(f, "bytes_total"));
    out << "\n";
  }
  const json& receipts = ArrayOf(doc, "receipts");
  // Receipts are stored newest first, so the first ten are the latest: 25 of them give "10 of 25",
  // 4 give "4 of 4".
  const size_t shown = receipts.size() < 10 ? receipts.size() : 10;
  out << "last receipts: " << shown << " of " << receipts.size() << "\n";
  for (size_t i = 0; i < shown; ++i) {
    const json& r = receipts[i];
    out << "  " << TextOf(r, "finished") << " " << ItemText(r) << ": "
        << TextOf(r, "outcome") << " on " << TextOf(r, "server");
    if (TextOf(r, "job_id", "").size()) out << ", job " << TextOf(r, "job_id");
    if (TextOf(r, "reason", "").size()) out << ": " << TextOf(r, "reason");
    if (TextOf(r, "action", "").size()) out << " (" << TextOf(r, "action") << ")";
    out << "\n";
  }
  // Guarded like watcher above: without the section the date prints as "-" and the numbers as 0.
  const json& today = doc.contains("today") ? doc["today"] : json(nullptr);
  out << "today " << TextOf(today, "date") << ": " << NumberOf(today, "images") << " image(s), "
      << NumberOf(today, "discs") << " disc(s), " << NumberOf(today, "failures") << " failed, "
      << NumberOf(today, "uncertain") << " uncertain\n";
  return out.str();
}

}  // namespace tavonet::fleet
