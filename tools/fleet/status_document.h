// SPDX-License-Identifier: GPL-2.0-or-later
// The status of a fleet hot folder as one document (version 1): the queue, each server's state,
// the images in flight with their progress, the last receipts, today's totals and counters
// since the start. The watcher keeps a StatusBoard, writes its document to DIR/.work/.status.json
// (tmp, then rename) for `tavonet watch --status DIR`, and hands it to the status page. Times
// are RFC 3339 UTC texts, sizes bytes, rates bytes per second, absent values null. No password,
// login hash or Authorization value is ever part of it.
#ifndef TAVONET_TOOLS_FLEET_STATUS_DOCUMENT_H
#define TAVONET_TOOLS_FLEET_STATUS_DOCUMENT_H

#include <nlohmann/json.hpp>

#include <chrono>
#include <cstdint>
#include <deque>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "hotfolder/image_state.h"
#include "hotfolder/journal.h"

namespace tavonet::fleet {

using WallTime = std::chrono::system_clock::time_point;

constexpr int kStatusVersion = 1;
// The status file in the hot folder's .work/ (a dot name: never taken as an image).
constexpr char kStatusFileName[] = ".status.json";
// Receipts the document keeps, newest first.
constexpr size_t kStatusReceipts = 50;

// "2026-12-31T15:04:05Z".
std::string Rfc3339(WallTime time);

// What an item of the queue or in flight is: an image, or a folder with the disc it is at.
using hotfolder::ItemKind;

struct UploadView {
  std::string image;
  uint64_t bytesSent = 0;
  uint64_t bytesTotal = 0;
  ItemKind kind;
};

struct ServerView {
  std::string id;                      // the --server text or discovered address:port; unique
  std::optional<std::string> name;     // the server's own name when known
  std::string address;
  int port = 0;
  std::string state = "up";            // "up", "down", "draining"
  WallTime since;
  std::optional<int> burnRight;
  std::optional<uint64_t> freeDiskBytes;
  int unfinishedJobs = 0;
  std::optional<double> lastRate;      // bytes per second of its last finished upload
  std::optional<UploadView> upload;
  std::optional<std::string> lastError;
  std::optional<WallTime> nextRetry;
};

struct QueuedView {
  std::string image;
  uint64_t size = 0;
  WallTime since;
  std::optional<std::string> server;   // the one server it waits for; nullopt: the first free
  ItemKind kind;
};

struct InFlightView {
  std::string image;
  std::string server;
  hotfolder::ImageState state = hotfolder::ImageState::kTaken;
  std::optional<int> jobId;
  std::optional<int> jobStatus;
  uint64_t bytesSent = 0;
  uint64_t bytesTotal = 0;
  WallTime since;
  ItemKind kind;
};

struct ReceiptView {
  std::string image;
  std::string outcome;                 // "done", "failed", "uncertain"
  std::string server;
  std::optional<int> jobId;
  std::optional<std::string> reason;
  uint64_t bytes = 0;
  WallTime finished;
  std::optional<std::string> action;   // what the operator can do, one sentence
  std::optional<int> discs;            // a folder's: the discs of its set
};

// Upload times: counts per bucket (seconds at most each bound), the last for longer ones.
struct UploadSeconds {
  static constexpr double kBounds[] = {1, 5, 15, 60, 300, 900, 3600};
  static constexpr size_t kBuckets = sizeof kBounds / sizeof kBounds[0] + 1;
  uint64_t counts[kBuckets] = {};
  double sum = 0;
  uint64_t count = 0;
  void Add(double seconds);
};

struct ServerCounters {
  uint64_t done = 0;
  uint64_t failed = 0;
  uint64_t uncertain = 0;
  uint64_t bytesUploaded = 0;
  UploadSeconds uploadSeconds;
};

struct DayTotals {
  std::string date;                    // "2026-12-31" (UTC)
  uint64_t images = 0;                 // images and folders that reached a final state today
  uint64_t bytes = 0;                  // their bytes
  uint64_t discs = 0;                  // discs of the done ones (copies, each disc of a set)
  uint64_t failures = 0;
  uint64_t uncertain = 0;
};

// Everything the document says, as plain data.
struct StatusSnapshot {
  std::string folder;
  long pid = 0;
  WallTime started;
  bool stopping = false;
  std::vector<ServerView> servers;
  std::vector<QueuedView> queue;
  std::vector<InFlightView> inFlight;
  std::deque<ReceiptView> receipts;    // newest first, at most kStatusReceipts
  DayTotals today;
  uint64_t imagesTaken = 0;
  std::map<std::string, ServerCounters> byServer;
};

// The document of snapshot, generated at `generated`.
nlohmann::json StatusDocument(const StatusSnapshot& snapshot, WallTime generated);

// The snapshot behind the document, shared by the watcher's threads and the status page: every
// change and every read under one short lock.
class StatusBoard {
 public:
  StatusBoard(std::string folder, long pid, WallTime started);

  // Runs change on the snapshot under the lock (keep it short: no I/O).
  template <class Change>
  void Update(Change&& change) {
    std::lock_guard<std::mutex> lock(mutex_);
    change(snapshot_);
  }
  // An image reached a final state: the receipt goes first (the oldest beyond kStatusReceipts
  // dropped), today's totals (a new UTC day starts them at 0) and the server's counters count it.
  // discs: copies burnt (done only).
  void RecordFinal(const ReceiptView& receipt, int discs);
  // An upload to server ended after seconds with bytes sent.
  void RecordUpload(const std::string& server, uint64_t bytes, double seconds);
  // A copy of the snapshot.
  StatusSnapshot Snapshot() const;
  // The document now: built from a snapshot taken under the lock, outside it.
  nlohmann::json Document() const;

 private:
  mutable std::mutex mutex_;
  StatusSnapshot snapshot_;
};

// Writes document to dir/kStatusFileName through a temporary file renamed over it, so a reader
// sees the old document or the new one. False with *why set on failure.
bool WriteStatusFile(const std::string& dir, const nlohmann::json& document, std::string* why);
// The document in hotFolder's .work/; nullopt with *why set when there is none or it is not one.
std::optional<nlohmann::json> ReadStatusFile(const std::string& hotFolder, std::string* why);
// The document as a person reads it: the watcher, each server, the queue, the images in flight
// and the last receipts, a line each. now: to say how old the document is.
std::string StatusText(const nlohmann::json& document, WallTime now);

}  // namespace tavonet::fleet

#endif  // TAVONET_TOOLS_FLEET_STATUS_DOCUMENT_H
