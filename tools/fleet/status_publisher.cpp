// SPDX-License-Identifier: GPL-2.0-or-later
// The watcher's status document, from its dispatcher and its servers' records.
#include "fleet/status_publisher.h"

#include <algorithm>
#include <cstdlib>

#include "hotfolder/folder_layout.h"

namespace tavonet::fleet {
namespace {

using Steady = std::chrono::steady_clock;

// The server records keep steady-clock times, which have no calendar date, so t is placed on the
// wall clock by its distance from now. A t in the future works too: a retry due 30 s after now
// gives a negative age and lands 30 s after wallNow.
WallTime WallOf(Steady::time_point t, Steady::time_point now, WallTime wallNow) {
  return wallNow - std::chrono::duration_cast<WallTime::duration>(now - t);
}

// Splits at the last colon: "burner1:4000" gives "burner1" and port 4000. Without a colon the
// whole id is the host and the port stays 0.
std::string HostOf(const std::string& id, int* port) {
  const size_t colon = id.rfind(':');
  *port = 0;
  if (colon == std::string::npos) return id;
  *port = std::atoi(id.c_str() + colon + 1);
  return id.substr(0, colon);
}

}  // namespace

StatusPublisher::StatusPublisher(StatusBoard& board, ServerBook& book, std::string dir,
                                 hotfolder::Events& events)
    : board_(board), book_(book), dir_(std::move(dir)), events_(events) {}

void StatusPublisher::Publish(const hotfolder::DispatchView& view, bool stopping, bool writeFile) {
  // Both clocks are read once, so all times of this pass are converted against the same pair.
  const Steady::time_point now = Steady::now();
  const WallTime wallNow = std::chrono::system_clock::now();
  std::vector<ServerView> servers;
  {
    // Held only while the records are copied into views. It is released before the board's lock is
    // taken, so the two locks are never nested here.
    auto lock = book_.Lock();
    for (ServerRecord* r : book_.All()) {
      ServerView v;
      v.id = r->id;
      v.name = r->name;
      v.address = HostOf(r->id, &v.port);
      v.state = ServerStateName(r->health.State());
      v.since = WallOf(r->health.Since(), now, wallNow);
      v.burnRight = r->burnRight;
      v.freeDiskBytes = r->freeDiskBytes;
      v.lastRate = r->lastRate;
      v.lastError = r->health.LastError();
      if (r->health.NextRetry() && r->health.State() != ServerState::kUp)
        v.nextRetry = WallOf(*r->health.NextRetry(), now, wallNow);
      servers.push_back(v);
    }
  }
  std::vector<InFlightView> inFlight;
  for (const hotfolder::RunView& run : view.runs) {
    InFlightView f;
    f.image = run.image;
    f.server = run.server;
    f.state = run.state;
    // A negative id or status means there is none yet; the optional then stays empty.
    if (run.jobId >= 0) f.jobId = run.jobId;
    if (run.jobStatus >= 0) f.jobStatus = run.jobStatus;
    f.bytesSent = run.bytesSent;
    f.bytesTotal = run.bytesTotal;
    f.since = run.since;
    f.kind = run.kind;
    for (ServerView& v : servers) {
      if (v.id != run.server) continue;
      // Recounted from 0 on each pass, as the views are new. A run still uploading counts as well.
      ++v.unfinishedJobs;
      // The one image of the server in its upload.
      if (run.state == hotfolder::ImageState::kUploading ||
          run.state == hotfolder::ImageState::kSentAwaitingAnswer)
        v.upload = UploadView{run.image, run.bytesSent, run.bytesTotal, f.kind};
    }
    inFlight.push_back(f);
  }
  std::vector<QueuedView> queue;
  for (const hotfolder::QueuedRun& q : view.queue) {
    QueuedView v{q.image, q.bytes, q.since, std::nullopt, q.kind};
    if (!q.server.empty()) v.server = q.server;
    queue.push_back(v);
  }
  // Replaces these four fields whole and leaves receipts, today's totals and counters alone, since
  // those build up through RecordFinal and RecordUpload.
  board_.Update([&](StatusSnapshot& s) {
    s.stopping = stopping;
    s.servers = std::move(servers);
    s.inFlight = std::move(inFlight);
    s.queue = std::move(queue);
  });
  if (!writeFile) return;
  std::string why;
  const bool written =
      WriteStatusFile(dir_ + "/" + hotfolder::kWorkFolder, board_.Document(), &why);
  // Speaks only when the result changes: two failed writes followed by a good one give one warning
  // and one message.
  if (!written && !failing_) {
    events_.Warn("status", events_.P(why) + "; tavonet watch --status shows an older state");
  } else if (written && failing_) {
    events_.Say("status", "the status file is written again");
  }
  failing_ = !written;
}

void StatusPublisher::RecordEnd(const hotfolder::JournalEntry& entry, hotfolder::RunEnd end) {
  // A folder's disc that was done is no receipt yet: the folder's end is.
  if (end == hotfolder::RunEnd::kStopped || end == hotfolder::RunEnd::kHeld ||
      end == hotfolder::RunEnd::kDiscDone) {
    // Counting a finished disc here would count it twice, because the folder's own receipt adds
    // the discs of the whole set.
    return;
  }
  ReceiptView r;
  r.image = entry.image;
  r.outcome = hotfolder::StateName(entry.state);
  r.server = entry.server;
  if (entry.jobId >= 0) r.jobId = entry.jobId;
  if (!entry.reason.empty()) r.reason = entry.reason;
  // An imageBytes of 0 falls back to the size noted when the image was taken.
  r.bytes = entry.imageBytes != 0 ? entry.imageBytes : entry.takenBytes;
  r.finished = std::chrono::system_clock::now();
  if (entry.state == hotfolder::ImageState::kUncertain)
    r.action = "Look at the jobs of " + entry.server +
               " before dropping it again: dropping it again may burn a second disc.";
  const int discs = entry.folder ? std::max(1, entry.folder->Discs()) : 1;
  if (entry.folder) r.discs = discs;
  // 3 copies of a 2-disc folder count as 6 discs; a failed or uncertain end counts 0.
  board_.RecordFinal(r, entry.state == hotfolder::ImageState::kDone ? entry.copies * discs : 0);
}

}  // namespace tavonet::fleet
