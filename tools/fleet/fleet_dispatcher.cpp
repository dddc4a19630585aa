// SPDX-License-Identifier: GPL-2.0-or-later
// The fleet at work: the queue handed out to the servers, failover, discovery and reloads.
#include "fleet/fleet_dispatcher.h"

#include <algorithm>

#include "fleet/scheduler.h"
#include "hotfolder/custody.h"

namespace tavonet::fleet {

using hotfolder::Custody;
using hotfolder::JournalEntry;
using hotfolder::RunEnd;
using Steady = std::chrono::steady_clock;

// Places images on servers and gathers their ended runs. Submit files an entry either with the one
// server that may hold its job or in the shared queue; Dispatch starts what the servers can take,
// and Collect fetches ended runs, requeues those handed back and dispatches again. Health, burn
// right and free room live in book_ and are read under its lock. servers_ and queue_ have no lock,
// so calls that touch them must not overlap; SetDiscovered only leaves a list for the next
// Collect. After Halt nothing starts any more.
FleetDispatcher::FleetDispatcher(const hotfolder::Settings& settings, const FleetSettings& fleet,
                                 const hotfolder::WatchedFolder& folder,
                                 const std::vector<std::string>& servers,
                                 hotfolder::SeamFactory factory, hotfolder::Events& events,
                                 StatusBoard& board)
    : settings_(settings), fleet_(fleet), dir_(folder.Dir()), factory_(std::move(factory)),
      events_(events), board_(board), pause_(folder) {
  for (const std::string& id : servers)
    if (!Find(id)) AddServer(id, true);
  // Needed for an empty list of servers, where no AddServer has set the rules.
  ApplyRules();
}

FleetDispatcher::~FleetDispatcher() { Halt(); }

// Has to run after each change of fleet_ or servers_. A drained server still counts here, because
// servers_ keeps it.
void FleetDispatcher::ApplyRules() {
  // With more than one server an image not yet held by any goes to the next one free.
  const bool handsOn = fleet_.failover || servers_.size() > 1;
  settings_.handBackUnsent = handsOn;
  rules_.handsOn = handsOn;
  rules_.lostAfter = fleet_.lostAfter;
}

FleetDispatcher::Server* FleetDispatcher::Find(const std::string& id) {
  for (auto& server : servers_)
    if (server->record->id == id) return server.get();
  return nullptr;
}

FleetDispatcher::Server& FleetDispatcher::AddServer(const std::string& id, bool listed) {
  // The Server keeps a pointer to this record, so records in book_ must stay where they are when
  // more are added.
  ServerRecord& record = book_.Add(id, listed, settings_.retryFirst, settings_.retryMax);
  auto server = std::make_unique<Server>();
  server->record = &record;
  server->workers = std::make_unique<hotfolder::ServerWorkers>(
      id, dir_, TrackedSeams(factory_, book_, board_, rules_, settings_), events_, pause_);
  servers_.push_back(std::move(server));
  ApplyRules();
  return *servers_.back();
}

void FleetDispatcher::Drain(Server& server, const std::string& why) {
  auto lock = book_.Lock();
  // Relist calls this for each unlisted server at each new list; one already draining keeps its
  // time and is not announced again.
  if (server.record->health.State() == ServerState::kDraining) return;
  server.record->health.Drain(Steady::now());
  // Released before the event goes out, so that nobody waits for the book meanwhile.
  lock.unlock();
  events_.Say("draining",
              events_.P(server.record->id) + ": " + why +
                  "; it takes no new images, its jobs are followed",
              {{"server", server.record->id}});
}

void FleetDispatcher::Rejoin(Server& server, const std::string& why) {
  auto lock = book_.Lock();
  if (server.record->health.State() != ServerState::kDraining) return;
  server.record->health.Rejoin(Steady::now());
  lock.unlock();
  events_.Say("rejoined", events_.P(server.record->id) + ": " + why,
              {{"server", server.record->id}});
}

// A newer list replaces one not yet applied. servers_ is left alone here, since this may run on
// another thread.
void FleetDispatcher::SetDiscovered(const std::vector<std::string>& ids) {
  std::lock_guard<std::mutex> lock(discoveredMutex_);
  discovered_ = ids;
}

// With servers A and B and the ids B and C, A drains, B rejoins if it was draining and C is added.
// No server is removed, so its jobs can still be followed.
void FleetDispatcher::Relist(const std::vector<std::string>& ids, const std::string& again,
                             const std::string& gone, const std::string& added) {
  for (auto& server : servers_) {
    if (std::find(ids.begin(), ids.end(), server->record->id) != ids.end()) {
      Rejoin(*server, again);
    } else {
      Drain(*server, gone);
    }
  }
  for (const std::string& id : ids) {
    if (Find(id)) continue;
    AddServer(id, true);
    events_.Say("joined", events_.P(id) + ": " + added + "; it takes images", {{"server", id}});
  }
}

void FleetDispatcher::ApplyDiscovery() {
  std::optional<std::vector<std::string>> ids;
  {
    std::lock_guard<std::mutex> lock(discoveredMutex_);
    // The swap leaves discovered_ unset, so that a list is applied once, and lets Relist run
    // without the lock.
    ids.swap(discovered_);
  }
  // An empty list is still a list and drains every server; only an unset one changes nothing.
  if (ids)
    Relist(*ids, "listed by discovery again", "no longer listed by discovery", "found by discovery");
}

void FleetDispatcher::Reconfigure(const std::vector<std::string>& servers,
                                  const hotfolder::Settings& settings, const FleetSettings& fleet) {
  // Comes before Relist, because AddServer takes the retry times of new servers from settings_.
  settings_ = settings;
  fleet_ = fleet;
  Relist(servers, "listed again by the configuration", "no longer in the configuration",
         "added by the configuration");
  // The assignment above overwrote handBackUnsent, and Relist sets it again only when it adds a
  // server.
  ApplyRules();
}

void FleetDispatcher::Submit(JournalEntry entry) {
  if (hotfolder::CustodyAfterLoss(entry.state, settings_.resendUncertain) != Custody::kAnyServer) {
    // Its job (or a lost answer) belongs to the server it went to.
    if (entry.server.empty() && !servers_.empty()) entry.server = servers_.front()->record->id;
    Server* server = Find(entry.server);
    // A server known only from the journal is added as unlisted, so that its job can be followed.
    if (server == nullptr) server = &AddServer(entry.server, false);
    server->own.push_back(hotfolder::ResumedJobOf(std::move(entry), pause_));
    Dispatch();
    return;
  }
  // Copied before the entry is moved away, for the lookup after Dispatch.
  const std::string image = entry.image;
  queue_.Insert(std::move(entry));
  // Dispatch may start the image at once; it then has no place in the queue and nothing is said.
  Dispatch();
  if (const std::optional<size_t> ahead = queue_.PlaceOf(image))
    SayQueued(queue_.At(*ahead).entry, *ahead);
}

// With one server taking images the text names it and the JSON holds its id. With A and B the text
// is "the first free of A, B" and the JSON is null, as the choice is still open.
void FleetDispatcher::SayQueued(const JournalEntry& entry, size_t ahead) {
  std::vector<std::string> taking;
  {
    auto lock = book_.Lock();
    for (auto& server : servers_)
      if (server->record->health.State() != ServerState::kDraining) taking.push_back(server->record->id);
  }
  std::string words;
  if (taking.size() == 1) {
    words = events_.P(taking.front());
  } else {
    for (const std::string& id : taking) words += (words.empty() ? "" : ", ") + events_.P(id);
    words = taking.empty() ? "a server" : "the first free of " + words;
  }
  hotfolder::SayQueued(events_, entry, ahead, words,
                       taking.size() == 1 ? nlohmann::json(taking.front()) : nlohmann::json());
}

void FleetDispatcher::Dispatch() {
  if (pause_.StopRequested()) return;  // after Halt too: no worker is left
  const int limit = fleet_.jobsPerServer;
  // Resumed jobs first: each to its own server, whatever its health.
  for (auto& server : servers_)
    while (!server->own.empty() &&
           server->workers->Start(server->own.front().entry, settings_, limit,
                                  server->own.front().unlookedSince))
      server->own.pop_front();
  if (queue_.Empty()) return;
  const Steady::time_point now = Steady::now();
  std::vector<ServerLoad> loads;
  {
    auto lock = book_.Lock();
    for (auto& server : servers_) {
      const ServerRecord& r = *server->record;
      const ServerHealth& h = r.health;
      // A down server whose wait is over may take one image as its retry; probe bars a second
      // until Collect has seen the first end. A due retry also overrides a refused burn right, or
      // that server would never be asked again.
      const bool retryDue =
          h.State() == ServerState::kDown && h.MayTry(now) && server->probe.empty();
      ServerLoad load;
      // Resumed jobs still waiting count as well: one busy run and one entry in own make 2
      // unfinished.
      load.unfinished = server->workers->Busy() + static_cast<int>(server->own.size());
      // One upload at a time: a server whose upload is under way takes the next image once
      // that upload has ended, so none waits while said to be uploading.
      load.takesImages = !server->workers->Uploading() && (h.TakesImages() || retryDue) &&
                         (!r.burnRight || *r.burnRight == 0 || retryDue);
      load.freeDiskBytes = r.freeDiskBytes;
      loads.push_back(load);
    }
  }
  // sizes follows the order of queue_ and loads that of servers_, so the indexes of an Assignment
  // fit both.
  std::vector<uint64_t> sizes;
  for (const auto& item : queue_.Items()) sizes.push_back(item.entry.UploadBytes());
  std::vector<size_t> taken;
  for (const Assignment& a : Schedule(sizes, loads, limit)) {
    Server& server = *servers_[a.server];
    // An image that Start refuses is not put in taken and so stays queued for a later Dispatch.
    if (!server.workers->Start(queue_.At(a.image).entry, settings_, limit)) continue;
    auto lock = book_.Lock();
    if (server.record->health.State() == ServerState::kDown)
      server.probe = queue_.At(a.image).entry.image;
    taken.push_back(a.image);
  }
  // Highest index first, because taking an item shifts those behind it: of 0 and 2, 2 goes first
  // and 0 still fits.
  std::sort(taken.rbegin(), taken.rend());
  for (size_t i : taken) queue_.Take(i);
}

std::vector<hotfolder::Finished> FleetDispatcher::Collect() {
  // Done first, so that the Dispatch below gives nothing to a server that has just left the list.
  ApplyDiscovery();
  std::vector<hotfolder::Finished> out;
  for (auto& server : servers_) {
    if (!server->workers) continue;
    for (hotfolder::Finished& f : server->workers->TakeFinished()) {
      // The retry is over however it ended, so the next one may be tried when due.
      if (server->probe == f.entry.image) server->probe.clear();
      if (f.end == RunEnd::kHandedBack) {
        // No server holds the image now, so the one it was tried on must not stay in the entry.
        f.entry.server.clear();
        queue_.Insert(std::move(f.entry));
      } else {
        out.push_back(std::move(f));
      }
    }
  }
  Dispatch();
  return out;
}

// Looks at running jobs only; images may still wait in queue_ or in a server's own.
bool FleetDispatcher::Idle() const {
  for (const auto& server : servers_)
    if (server->workers && server->workers->Busy() > 0) return false;
  return true;
}

void FleetDispatcher::Halt() {
  // Comes before the resets, so that the runs are told to stop before each reset waits for them.
  pause_.Halt();
  for (auto& server : servers_) server->workers.reset();  // each waits for its runs to end
}

hotfolder::DispatchView FleetDispatcher::View() const {
  hotfolder::DispatchView view;
  for (const auto& server : servers_)
    for (const hotfolder::ResumedJob& job : server->own)
      view.queue.push_back(hotfolder::QueuedRunOf(job.entry, job.since, server->record->id));
  // A single server can be named for all waiting images; with several the text stays empty until
  // one is chosen.
  std::string only;
  if (servers_.size() == 1) only = servers_.front()->record->id;
  for (const auto& item : queue_.Items()) view.queue.push_back(hotfolder::QueuedRunOf(item.entry, item.since, only));
  for (const auto& server : servers_) {
    if (!server->workers) continue;
    for (hotfolder::RunView& run : server->workers->Runs()) view.runs.push_back(std::move(run));
  }
  return view;
}

std::string FleetDispatcher::Summary() const {
  size_t inFlight = 0, up = 0;
  auto lock = book_.Lock();
  for (const auto& server : servers_) {
    up += server->record->health.State() == ServerState::kUp ? 1 : 0;
    if (server->workers) inFlight += static_cast<size_t>(server->workers->Busy());
  }
  return std::to_string(queue_.Size()) + " queued, " + std::to_string(inFlight) +
         " in flight, " + std::to_string(up) + " of " + std::to_string(servers_.size()) +
         " servers up";
}

}  // namespace tavonet::fleet
