// SPDX-License-Identifier: GPL-2.0-or-later
// The workers of one server: each runs one image at a time through the state machine, on a
// thread and a server seam of its own, so that a server's next upload goes while its earlier job
// burns. At most one of them is in its upload at a time: a dispatcher gives a worker an image no
// server holds (CustodyAfterLoss: any server) only while Uploading() is false, so uploads go to a
// server one after the other in the order they were given, and an image waiting for its turn is
// never said to be uploading.
#ifndef TAVONET_TOOLS_HOTFOLDER_SERVER_WORKERS_H
#define TAVONET_TOOLS_HOTFOLDER_SERVER_WORKERS_H

#include <atomic>
#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "burn_server.h"
#include "dispatcher.h"
#include "events.h"
#include "journal.h"
#include "mover.h"
#include "settings.h"
#include "watched_folder.h"

namespace tavonet::hotfolder {

// Makes the server seam of worker `worker` (0, 1, ...) of server `id`; called on the intake's
// thread. Each worker's seam is used by that worker alone.
using SeamFactory = std::function<std::unique_ptr<BurnServer>(const std::string& id, int worker)>;

// The waits of runs on worker threads: a stop and an abort as the folder's stop signals say, or
// both at once after Halt. Thread-safe (folder's StopRequested and AbortRequested must be too).
class RunPause : public Pause {
 public:
  explicit RunPause(const Pause& folder) : folder_(folder) {}
  bool Sleep(double seconds) override;  // in short steps, ending early at a stop
  bool StopRequested() const override { return halt_ || folder_.StopRequested(); }
  bool AbortRequested() const override { return halt_ || folder_.AbortRequested(); }
  void Halt() { halt_ = true; }

 private:
  const Pause& folder_;
  std::atomic<bool> halt_{false};
};

class ServerWorkers {
 public:
  // dir: the hot folder; events: copied for each worker; pause: shared by every run. None of the
  // references is owned.
  ServerWorkers(std::string id, const std::string& dir, SeamFactory factory, const Events& events,
                Pause& pause);
  // Ends each worker once its run has ended.
  ~ServerWorkers();
  ServerWorkers(const ServerWorkers&) = delete;
  ServerWorkers& operator=(const ServerWorkers&) = delete;

  const std::string& Id() const { return id_; }
  // Runs under way, and those ended but not yet collected by TakeFinished.
  int Busy() const;
  // Whether a run holds the server's upload: given an image no server held, and its job not yet
  // accepted.
  bool Uploading() const;
  // Starts entry on a free worker (one more is made while fewer than limit exist), with
  // settings for this run; false when limit runs are under way. entry.server becomes Id() when
  // no server holds its job. unlookedSince: as ImageRunner::Run's.
  bool Start(JournalEntry entry, const Settings& settings, int limit, double unlookedSince = -1);
  // The runs that ended since the last call, kHandedBack included.
  std::vector<Finished> TakeFinished();
  std::vector<RunView> Runs() const;

 private:
  struct Worker;
  void Loop(Worker& worker);

  std::string id_;
  SeamFactory factory_;
  Journal journal_;
  Mover mover_;
  const Events& events_;
  Pause& pause_;
  mutable std::mutex mutex_;
  std::condition_variable wake_;
  bool quit_ = false;
  std::vector<std::unique_ptr<Worker>> workers_;
  std::vector<Finished> finished_;
};

}  // namespace tavonet::hotfolder

#endif  // TAVONET_TOOLS_HOTFOLDER_SERVER_WORKERS_H
