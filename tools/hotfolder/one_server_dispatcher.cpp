// SPDX-License-Identifier: GPL-2.0-or-later
// One server's queue and workers.
#include "one_server_dispatcher.h"

#include "custody.h"

namespace tavonet::hotfolder {

// Keeps entries waiting in two lists and feeds them to ServerWorkers. Submit puts an entry that
// must stay with its server in own_ and one that any server may take in queue_. StartDue then
// starts what it can, resumed jobs first. Collect takes the results and calls StartDue again, so
// waiting entries move on only while Submit or Collect is being called.
OneServerDispatcher::OneServerDispatcher(const Settings& settings, int jobs, std::string server,
                                         SeamFactory factory, Events& events,
                                         const WatchedFolder& folder)
    : settings_(settings), jobs_(jobs), server_(std::move(server)), dir_(folder.Dir()),
      factory_(std::move(factory)), events_(events), pause_(folder) {
  settings_.handBackUnsent = false;  // nowhere else to go: wait for the server
  WorkersFor(server_);
}

OneServerDispatcher::~OneServerDispatcher() = default;

// Makes the group on first use and finds it by id afterwards. The reference stays valid when
// workers_ grows, because the vector holds pointers.
ServerWorkers& OneServerDispatcher::WorkersFor(const std::string& id) {
  for (auto& workers : workers_)
    if (workers->Id() == id) return *workers;
  workers_.push_back(std::make_unique<ServerWorkers>(id, dir_, factory_, events_, pause_));
  return *workers_.back();
}

void OneServerDispatcher::Submit(JournalEntry entry) {
  if (CustodyAfterLoss(entry.state, settings_.resendUncertain) != Custody::kAnyServer) {
    own_.push_back(ResumedJobOf(std::move(entry), pause_));
    StartDue();
    return;
  }
  // Copied before the entry is moved away. If StartDue starts the image at once, PlaceOf no longer
  // finds it and no queued event is sent.
  const std::string image = entry.image;
  queue_.Insert(std::move(entry));
  StartDue();
  if (const std::optional<size_t> ahead = queue_.PlaceOf(image))
    SayQueued(events_, queue_.At(*ahead).entry, *ahead, events_.P(server_), server_);
}

void OneServerDispatcher::StartDue() {
  if (pause_.StopRequested()) return;
  for (auto it = own_.begin(); it != own_.end();) {
    const std::string id = it->entry.server.empty() ? server_ : it->entry.server;
    // Start gets a copy, so a refused entry stays in own_ for the next call. The loop goes on
    // after a refusal because later entries may belong to another server.
    if (WorkersFor(id).Start(it->entry, settings_, jobs_, it->unlookedSince)) {
      it = own_.erase(it);
    } else {
      ++it;
    }
  }
  ServerWorkers& mine = WorkersFor(server_);
  // An image leaves the queue only once Start has accepted it. Start also gives it the upload
  // turn, so the next image waits here until that turn is released.
  while (!queue_.Empty() && !mine.Uploading() && mine.Start(queue_.At(0).entry, settings_, jobs_))
    queue_.Take(0);
}

std::vector<Finished> OneServerDispatcher::Collect() {
  std::vector<Finished> out;
  // No run is handed back: handBackUnsent is off, a temporary failure waits for the server.
  for (auto& workers : workers_)
    for (Finished& f : workers->TakeFinished()) out.push_back(std::move(f));
  StartDue();
  return out;
}

// Results not yet collected count as busy, but entries still waiting in own_ or queue_ do not.
bool OneServerDispatcher::Idle() const {
  for (const auto& workers : workers_)
    if (workers->Busy() > 0) return false;
  return true;
}

void OneServerDispatcher::Halt() {
  // Comes before the workers are destroyed, since their destructor joins the threads and would
  // otherwise wait for runs that were never told to stop.
  pause_.Halt();
  workers_.clear();  // each waits for its runs to end
}

DispatchView OneServerDispatcher::View() const {
  DispatchView view;
  for (const ResumedJob& job : own_)
    view.queue.push_back(
        QueuedRunOf(job.entry, job.since, job.entry.server.empty() ? server_ : job.entry.server));
  for (const ArrivalQueue::Item& item : queue_.Items())
    view.queue.push_back(QueuedRunOf(item.entry, item.since, server_));
  for (const auto& workers : workers_)
    for (RunView& run : workers->Runs()) view.runs.push_back(std::move(run));
  return view;
}

}  // namespace tavonet::hotfolder
