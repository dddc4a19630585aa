// SPDX-License-Identifier: GPL-2.0-or-later
// The seam between the intake (the journals, the folder, the held images: Watcher) and the
// servers: the intake hands each image that is not final to a dispatcher, which runs it through
// the state machine on a server of its choice and hands back how each run ended. Two
// implementations: OneServerDispatcher (every image to one server) and the fleet's
// FleetDispatcher (placement, failover, health). Every operation is called on the intake's
// thread.
#ifndef TAVONET_TOOLS_HOTFOLDER_DISPATCHER_H
#define TAVONET_TOOLS_HOTFOLDER_DISPATCHER_H

#include <chrono>
#include <cstdint>
#include <string>
#include <vector>

#include "image_runner.h"
#include "image_state.h"
#include "journal.h"

namespace tavonet::hotfolder {

using WallClock = std::chrono::system_clock;

// A run that ended: the entry as the run left it. kFinal, kHeld or kStopped (a dispatcher keeps
// what it hands elsewhere itself).
struct Finished {
  JournalEntry entry;
  RunEnd end = RunEnd::kFinal;
};

// An image (or a folder's disc) waiting for an upload slot.
struct QueuedRun {
  std::string image;
  uint64_t bytes = 0;
  WallClock::time_point since;
  std::string server;  // the one server it waits for; "" for whichever takes it first
  ItemKind kind;
};

// An image given to a server, from its upload (or the resumed step) to its end.
struct RunView {
  std::string image;
  std::string server;  // the id of the server it went to
  ImageState state = ImageState::kTaken;
  int jobId = -1;
  int jobStatus = -1;  // the last status its server reported, -1 before one
  uint64_t bytesSent = 0;
  uint64_t bytesTotal = 0;
  WallClock::time_point since;  // when it was given to the server
  ItemKind kind;
};

// The queue's view of an entry waiting since `since` for server ("" for any).
inline QueuedRun QueuedRunOf(const JournalEntry& entry, WallClock::time_point since,
                             const std::string& server) {
  return QueuedRun{entry.image, entry.UploadBytes(), since, server, entry.Kind()};
}

// An entry a server holds (a resumed job, or a lost answer) waiting for a worker of that server.
struct ResumedJob {
  JournalEntry entry;
  WallClock::time_point since;  // when it was submitted, for the status
  // For a job the server accepted: the boot-clock time (Pause::BootSeconds) it was submitted
  // at, since when no one looks at it until its run does; -1 for an entry without one.
  double unlookedSince = -1;
};

// entry as it begins to wait now, on pause's boot clock.
inline ResumedJob ResumedJobOf(JournalEntry entry, const Pause& pause) {
  const bool accepted = entry.jobId >= 0 && MayHoldJob(entry.state);
  return ResumedJob{std::move(entry), WallClock::now(), accepted ? pause.BootSeconds() : -1};
}

// What a dispatcher is doing, for the status: the queue in the order it will go (the resumed
// jobs waiting for their servers' workers first, then the images no server holds), and the runs.
struct DispatchView {
  std::vector<QueuedRun> queue;
  std::vector<RunView> runs;
};

class Dispatcher {
 public:
  virtual ~Dispatcher() = default;
  // An image that is not final (or a folder's disc): taken now, or resumed from its journal in
// any state. Its
  // custody (CustodyAfterLoss) decides: a job on a server stays with that server; an image no
  // server holds waits for an upload slot in arrival order (taken_at), and is said "queued for
  // SERVER" when it cannot go at once.
  virtual void Submit(JournalEntry entry) = 0;
  // Starts what may start now (nothing once a stop was asked for) and returns the runs that
  // ended since the last call.
  virtual std::vector<Finished> Collect() = 0;
  // Whether no run is under way (queued images may wait: their journals hold them).
  virtual bool Idle() const = 0;
  // The folder is gone: every run ends as at a second stop signal (an upload is aborted); returns
  // once every run ended.
  virtual void Halt() = 0;
  virtual DispatchView View() const = 0;
};

}  // namespace tavonet::hotfolder

#endif  // TAVONET_TOOLS_HOTFOLDER_DISPATCHER_H
