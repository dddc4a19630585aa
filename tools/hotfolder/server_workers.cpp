// SPDX-License-Identifier: GPL-2.0-or-later
// One server's worker threads, their upload turn, and what each is doing.
#include "server_workers.h"

#include <algorithm>
#include <chrono>

#include "custody.h"
#include "folder_layout.h"
#include "image_runner.h"

namespace tavonet::hotfolder {

// Runs images for one server on a set of threads that grows on demand up to a limit. Start hands
// an entry to a free worker and wakes it, Loop runs it through an ImageRunner without holding the
// lock, and the result waits in finished_ until TakeFinished. The mutex guards the hand-over, the
// flags, the views and the results. RunPause::Sleep is a wait that a stop request cuts short.
bool RunPause::Sleep(double seconds) {
  using Clock = std::chrono::steady_clock;
  const auto end = Clock::now() + std::chrono::duration_cast<Clock::duration>(
                                      std::chrono::duration<double>(seconds));
  while (!StopRequested()) {
    const auto now = Clock::now();
    if (now >= end) return true;
    // Sleeps in slices of at most 50 ms so that a stop is noticed soon: 0.12 seconds becomes about
    // 50, 50 and 20 ms.
    std::this_thread::sleep_for(std::min<Clock::duration>(end - now, std::chrono::milliseconds(50)));
  }
  return false;
}

// Start fills assigned and Loop empties it; busy stays true from Start until the result is filed,
// so the worker is not picked twice. Its thread and progress callback hold references to it, so it
// must not move in memory.
struct ServerWorkers::Worker {
  std::unique_ptr<BurnServer> seam;
  std::unique_ptr<Events> events;
  std::thread thread;
  std::optional<JournalEntry> assigned;
  Settings settings;
  double unlookedSince = -1;
  bool busy = false;
  bool uploadTurn = false;  // holds the server's upload
  RunView view;
  // Atomic because the progress callback writes it without taking the mutex.
  std::atomic<uint64_t> bytesSent{0};
};

ServerWorkers::ServerWorkers(std::string id, const std::string& dir, SeamFactory factory,
                             const Events& events, Pause& pause)
    : id_(std::move(id)), factory_(std::move(factory)), journal_(dir + "/" + kWorkFolder),
      mover_(dir), events_(events), pause_(pause) {}

ServerWorkers::~ServerWorkers() {
  {
    std::lock_guard<std::mutex> lock(mutex_);
    // Set under the lock, so a worker cannot miss the wake-up between testing quit_ and going to
    // sleep.
    quit_ = true;
  }
  wake_.notify_all();
  for (auto& worker : workers_)
    if (worker->thread.joinable()) worker->thread.join();
}

int ServerWorkers::Busy() const {
  std::lock_guard<std::mutex> lock(mutex_);
  // Finished runs count until they are taken, so a caller that sees 0 has no result left to fetch.
  int busy = static_cast<int>(finished_.size());
  for (const auto& worker : workers_) busy += worker->busy ? 1 : 0;
  return busy;
}

bool ServerWorkers::Uploading() const {
  std::lock_guard<std::mutex> lock(mutex_);
  for (const auto& worker : workers_)
    if (worker->uploadTurn) return true;
  return false;
}

bool ServerWorkers::Start(JournalEntry entry, const Settings& settings, int limit,
                          double unlookedSince) {
  std::unique_lock<std::mutex> lock(mutex_);
  Worker* free = nullptr;
  for (auto& worker : workers_)
    if (!worker->busy) free = free != nullptr ? free : worker.get();
  if (free == nullptr) {
    // Workers are kept for reuse, so their number is the most runs there have been at once. On
    // false nothing has changed and the caller still has to keep the entry.
    if (static_cast<int>(workers_.size()) >= limit) return false;
    const int index = static_cast<int>(workers_.size());
    lock.unlock();  // the factory may take its time (it opens nothing, but may read files)
    auto worker = std::make_unique<Worker>();
    worker->seam = factory_(id_, index);
    worker->events = std::make_unique<Events>(events_);
    Worker& w = *worker;
    // Bytes sent, for the status; then whatever the watcher's own events show of them.
    worker->events->SetProgress([&w, shown = events_](const std::string& image, uint64_t sent,
                                                       uint64_t total, bool finished) mutable {
      w.bytesSent = sent;
      shown.Progress(image, sent, total, finished);
    });
    // The index and the limit were checked before the lock was released, so calls to Start must
    // not overlap.
    lock.lock();
    workers_.push_back(std::move(worker));
    free = &w;
    // The new thread blocks on the mutex until the assignment below is complete.
    free->thread = std::thread([this, &w] { Loop(w); });
  }
  const bool unsent = CustodyAfterLoss(entry.state, settings.resendUncertain) == Custody::kAnyServer;
  // An entry free to go to any server is claimed for this one, replacing a server named by an
  // earlier try. Otherwise the recorded server stays.
  if (unsent || entry.server.empty()) entry.server = id_;
  free->busy = true;
  // Only an image still to be sent takes the upload turn; following a job already on the server
  // does not hold up other uploads.
  free->uploadTurn = unsent;
  free->settings = settings;
  free->unlookedSince = unlookedSince;
  free->view = RunView{entry.image, entry.server, entry.state, entry.jobId,
                       entry.statuses.empty() ? -1 : entry.statuses.back().status, 0,
                       entry.UploadBytes(), WallClock::now(), entry.Kind()};
  free->bytesSent = 0;
  // Moved last, because the view above is filled from the entry.
  free->assigned = std::move(entry);
  lock.unlock();
  wake_.notify_all();
  return true;
}

void ServerWorkers::Loop(Worker& worker) {
  for (;;) {
    JournalEntry entry;
    Settings settings;
    double unlookedSince = -1;
    {
      std::unique_lock<std::mutex> lock(mutex_);
      wake_.wait(lock, [&] { return worker.assigned.has_value() || quit_; });
      // An assignment made before quitting is still run; the thread ends only when there is none.
      if (!worker.assigned) return;
      entry = std::move(*worker.assigned);
      worker.assigned.reset();
      settings = worker.settings;
      unlookedSince = worker.unlookedSince;
    }
    // The lock is released by now, so other workers and status calls go on during a long run. The
    // settings are this run's own copy.
    ImageRunner runner(settings, *worker.seam, journal_, mover_, *worker.events, pause_);
    runner.SetObserver([&](const JournalEntry& e) {
      std::lock_guard<std::mutex> lock(mutex_);
      worker.view.state = e.state;
      worker.view.jobId = e.jobId;
      worker.view.bytesTotal = e.UploadBytes();  // a folder's disc, once planned
      worker.view.kind = e.Kind();
      if (!e.statuses.empty()) worker.view.jobStatus = e.statuses.back().status;
      // The job accepted: the next image may go up while this one burns.
      if (e.jobId >= 0 && MayHoldJob(e.state)) worker.uploadTurn = false;
    });
    const RunEnd end = runner.Run(entry, unlookedSince);
    std::lock_guard<std::mutex> lock(mutex_);
    worker.busy = false;
    worker.uploadTurn = false;
    // Filed under the same lock that clears busy, so Busy() never misses the run in between.
    finished_.push_back(Finished{std::move(entry), end});
  }
}

std::vector<Finished> ServerWorkers::TakeFinished() {
  std::lock_guard<std::mutex> lock(mutex_);
  std::vector<Finished> out;
  out.swap(finished_);
  return out;
}

std::vector<RunView> ServerWorkers::Runs() const {
  std::lock_guard<std::mutex> lock(mutex_);
  std::vector<RunView> runs;
  for (const auto& worker : workers_) {
    if (!worker->busy) continue;
    RunView view = worker->view;
    // The stored view keeps 0 here; the live count is put into the copy.
    view.bytesSent = worker->bytesSent;
    runs.push_back(view);
  }
  return runs;
}

}  // namespace tavonet::hotfolder
