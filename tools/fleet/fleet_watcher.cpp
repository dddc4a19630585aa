// The fleet at work: workers per server, the dispatch of queued images, failover and status.
#include "fleet/fleet_watcher.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>

#include "fleet/failover.h"
#include "fleet/scheduler.h"
#include "hotfolder/folder_layout.h"
#include "hotfolder/image_runner.h"

namespace tavonet::fleet {

using hotfolder::Answer;
using hotfolder::ImageState;
using hotfolder::JournalEntry;
using hotfolder::Outcome;
using hotfolder::RunEnd;
using hotfolder::Verdict;
using Steady = std::chrono::steady_clock;

namespace {

// The base watcher's seam: never used (every run happens on a worker's own seam).
class NoServer : public hotfolder::BurnServer {
 public:
  std::string Label() const override { return "no server"; }
  // Each request fails as unreachable, so that nothing could pass for burnt through this seam.
  Answer Connect() override { return Unreachable(); }
  std::unique_ptr<hotfolder::ImageUpload> BeginImage(uint64_t, int, bool, Answer* why) override {
    *why = Unreachable();
    return nullptr;
  }
  Answer SendLabel(const std::string&, int) override { return Unreachable(); }
  hotfolder::StatusAnswer QueryStatus(int) override {
    hotfolder::StatusAnswer out;
    // Sets only the Answer part; the other fields of the StatusAnswer keep their defaults.
    static_cast<Answer&>(out) = Unreachable();
    return out;
  }
  void Disconnect() override {}

 private:
  static Answer Unreachable() {
    Answer a;
    a.outcome = Outcome::kUnreachable;
    a.why = "no server";
    return a;
  }
};

// A static object, because the base Watcher is constructed before FleetWatcher's own members and
// needs a seam by then.
NoServer& TheNoServer() {
  static NoServer none;
  return none;
}

// Steady time has no calendar date, so the distance from now is taken off the wall time: 30 s ago
// gives wallNow less 30 s, and a retry 5 s ahead, a negative distance, gives wallNow plus 5 s.
WallTime WallOf(Steady::time_point t, Steady::time_point now, WallTime wallNow) {
  return wallNow - std::chrono::duration_cast<WallTime::duration>(now - t);
}

// Splits at the last colon: "burner:9000" gives "burner" and 9000. Without a colon the whole id is
// the host and the port is 0.
std::string HostOf(const std::string& id, int* port) {
  const size_t colon = id.rfind(':');
  *port = 0;
  if (colon == std::string::npos) return id;
  *port = std::atoi(id.c_str() + colon + 1);
  return id.substr(0, colon);
}

}  // namespace

// One server of the fleet: its health and what it reported, under the watcher's mutex.
struct FleetWatcher::Server {
  Server(std::string i, const hotfolder::Settings& s)
      : id(std::move(i)), health(s.retryFirst, s.retryMax, Steady::now()) {}
  std::string id;
  ServerHealth health;
  // Unset until a Connect has brought a name.
  std::optional<std::string> label;
  // 0 after a login that worked, 1 after one refused for want of rights, unset before either.
  std::optional<int> burnRight;
  // As of the last Connect made without a job held; unset when the server told none.
  std::optional<uint64_t> freeDiskBytes;
  // Bytes per second of the last accepted upload.
  std::optional<double> lastRate;
  bool probing = false;           // a down server's retry is under way
  std::mutex uploadMutex;         // one upload at a time to this server
  // One for each job the server may have unfinished, so their number is the limit itself.
  std::vector<std::unique_ptr<Worker>> workers;
  std::deque<JournalEntry> own;   // resumed images whose job this server holds
};

// What a worker is doing, for the status (under the watcher's mutex, except the counters).
struct FleetWatcher::Worker {
  Worker(FleetWatcher& w, Server& s) : watcher(w), server(s) {}
  FleetWatcher& watcher;
  Server& server;
  std::unique_ptr<Seam> seam;
  std::unique_ptr<hotfolder::Events> events;
  std::unique_ptr<WorkerPause> pause;
  // Built on seam, events and pause, and declared after them so that it is destroyed before them.
  std::unique_ptr<hotfolder::ImageRunner> runner;
  std::thread thread;
  // Set by Assign and taken out by the worker's thread, both under the mutex.
  std::optional<JournalEntry> assigned;
  // Set from Assign until Finish, thus also while the ended run waits in done_.
  bool busy = false;
  bool awaitingTurn = false;  // given an image to upload, its upload not yet begun
  bool probe = false;         // its image is the retry of a down server
  // The image under way.
  std::string image;
  std::string state;
  std::optional<int> jobId;
  std::optional<int> jobStatus;
  // Upload::Write sets it for each piece without taking the watcher's mutex, hence atomic.
  std::atomic<uint64_t> bytesSent{0};
  uint64_t bytesTotal = 0;
  WallTime since;
};

// A worker's waits: stop and abort from the folder's signals, or the folder gone.
class FleetWatcher::WorkerPause : public hotfolder::Pause {
 public:
  WorkerPause(FleetWatcher& w) : watcher_(w) {}
  // Sleeps in steps of at most 50 ms, so that a stop cuts a long wait short. True means the whole
  // time has passed, false that a stop came first.
  bool Sleep(double seconds) override {
    const auto end = Steady::now() + std::chrono::duration_cast<Steady::duration>(
                                         std::chrono::duration<double>(seconds));
    while (!StopRequested()) {
      const auto now = Steady::now();
      if (now >= end) return true;
      std::this_thread::sleep_for(std::min<Steady::duration>(end - now, std::chrono::milliseconds(50)));
    }
    return false;
  }
  bool StopRequested() const override {
    // halt_ is set when the watcher is destroyed or Run fails, and counts as both stop and abort.
    return watcher_.halt_ || watcher_.folder_.StopRequested();
  }
  bool AbortRequested() const override {
    return watcher_.halt_ || watcher_.folder_.AbortRequested();
  }

 private:
  FleetWatcher& watcher_;
};

// An upload through a worker's seam: holds its server's upload lock until it ends, counts bytes.
class FleetWatcher::Upload : public hotfolder::ImageUpload {
 public:
  Upload(Seam& seam, std::unique_ptr<hotfolder::ImageUpload> inner,
         std::unique_lock<std::mutex> lock);
  Answer Write(const char* data, size_t length) override;
  hotfolder::UploadAnswer Finish() override;

 private:
  Seam& seam_;
  std::unique_ptr<hotfolder::ImageUpload> inner_;
  // Handed over by BeginImage; Finish releases it, or the destructor when the upload is given up
  // before that.
  std::unique_lock<std::mutex> lock_;
  // Starts once the server has agreed to the upload, so the wait for the turn does not lower the
  // rate.
  Steady::time_point started_ = Steady::now();
  uint64_t sent_ = 0;
};

// A worker's server seam: the real one, with the fleet's bookkeeping around each request (the
// server's health, its burn right and room, the --lost-after rule, the status).
class FleetWatcher::Seam : public hotfolder::BurnServer {
 public:
  Seam(Worker& worker, std::unique_ptr<hotfolder::BurnServer> inner)
      : worker_(worker), inner_(std::move(inner)) {}

  // A new image starts on this worker.
  void Start(const JournalEntry& entry) {
    // An entry with a job id is a resumed one: its job is at this server already.
    jobHeld_ = entry.jobId >= 0;
    // The --lost-after time starts anew with each run, so a job resumed after a long break is not
    // lost at its first failed request.
    lastAnswer_ = Steady::now();
  }

  std::string Label() const override { return inner_->Label(); }

  Answer Connect() override {
    Answer a = inner_->Connect();
    if (a.ok()) {
      std::optional<uint64_t> room;
      // Room matters before an upload; while following, no request more.
      auto* facts = dynamic_cast<ServerFacts*>(inner_.get());
      if (facts && !jobHeld_) room = facts->FreeDiskBytes();
      // Taken only after FreeDiskBytes has answered, so that a slow server does not hold up the
      // others.
      std::lock_guard<std::mutex> lock(worker_.watcher.mutex_);
      // The login worked, so an earlier refusal no longer counts.
      worker_.server.burnRight = 0;
      if (!jobHeld_) worker_.server.freeDiskBytes = room;
      // "name (address:port)": the server's own name, when it gave one.
      const std::string label = inner_->Label();
      // "Studio (host:9000)" gives "Studio"; a label without a name before the bracket leaves the
      // earlier one.
      const size_t open = label.rfind(" (");
      if (open != std::string::npos && open > 0 && label.back() == ')')
        worker_.server.label = label.substr(0, open);
    } else if (a.outcome == Outcome::kNoRights || a.outcome == Outcome::kLoginRefused) {
      // In a fleet a refused login is the server's fault, not the image's: the server goes
      // down (tried again with back-off) and the image to another.
      {
        std::lock_guard<std::mutex> lock(worker_.watcher.mutex_);
        // Keeps new images from this server until its retry is due; Dispatch reads it.
        if (a.outcome == Outcome::kNoRights) worker_.server.burnRight = 1;
      }
      // Changed before Note classifies the outcome. With a job held, or with nowhere to hand the
      // image on to, the refusal stays as it is.
      if (worker_.watcher.workerSettings_.handBackUnsent && !jobHeld_) a.outcome = Outcome::kBusy;
    }
    return Note(std::move(a));
  }

  std::unique_ptr<hotfolder::ImageUpload> BeginImage(uint64_t size, int copies, bool withLabel,
                                                     Answer* why) override {
    // Waits for the server's other upload to end. uploadMutex is taken before mutex_, never with
    // mutex_ held: the wait would stop the whole dispatch, and the holder needs mutex_ in Note to
    // get on.
    std::unique_lock<std::mutex> turn(worker_.server.uploadMutex);
    {
      std::lock_guard<std::mutex> lock(worker_.watcher.mutex_);
      // The turn has come, so Dispatch may give this server its next image.
      worker_.awaitingTurn = false;
      worker_.state = hotfolder::StateName(ImageState::kUploading);
      worker_.bytesTotal = size;
      worker_.bytesSent = 0;
    }
    std::unique_ptr<hotfolder::ImageUpload> inner = inner_->BeginImage(size, copies, withLabel, why);
    // On this way out turn is released, and the next upload may begin.
    if (!inner) {
      *why = Note(std::move(*why));
      return nullptr;
    }
    // The turn moves into the Upload and so outlasts this call.
    return std::make_unique<Upload>(*this, std::move(inner), std::move(turn));
  }

  Answer SendLabel(const std::string& path, int jobId) override {
    Answer a = Note(inner_->SendLabel(path, jobId));
    if (a.ok()) SetState(ImageState::kLabelSent, jobId, std::nullopt);
    return a;
  }

  hotfolder::StatusAnswer QueryStatus(int jobId) override {
    hotfolder::StatusAnswer s = inner_->QueryStatus(jobId);
    if (s.ok()) {
      // Only an answer about the job, or its acceptance, renews this time. A server that lets us
      // log in but says nothing about the job still reaches --lost-after.
      lastAnswer_ = Steady::now();
      SetState(ImageState::kFollowing, jobId, s.status);
    }
    // Only the Answer part passes through Note; the job's status is kept.
    static_cast<Answer&>(s) = Note(static_cast<Answer&>(s));
    return s;
  }

  void Disconnect() override { inner_->Disconnect(); }

  // The end of an upload: the server's health, and a job accepted.
  void Uploaded(const hotfolder::UploadAnswer& end, uint64_t bytes, double seconds) {
    if (!end.ok()) return;
    // From here on a failure concerns a job the server holds: Note applies --lost-after, and
    // Connect no longer turns a refused login into kBusy.
    jobHeld_ = true;
    lastAnswer_ = Steady::now();
    SetState(ImageState::kAccepted, end.jobId, std::nullopt);
    {
      std::lock_guard<std::mutex> lock(worker_.watcher.mutex_);
      // An upload too short to measure keeps the earlier rate instead of dividing by zero.
      if (seconds > 0) worker_.server.lastRate = static_cast<double>(bytes) / seconds;
    }
    worker_.watcher.board_.RecordUpload(worker_.server.id, bytes, seconds);
  }

  // Enters an answer in the server's health and returns it, changed only when an accepted job
  // counts as lost. A failure with a verdict other than kRetry leaves the health alone. It locks
  // mutex_, so the caller must not hold it.
  Answer Note(Answer a) {
    const Steady::time_point now = Steady::now();
    const Verdict verdict = hotfolder::Classify(a.outcome);
    {
      std::lock_guard<std::mutex> lock(worker_.watcher.mutex_);
      if (a.ok()) {
        worker_.server.health.Succeeded(now);
      } else if (verdict == Verdict::kRetry) {
        worker_.server.health.Failed(now, a.why);
      }
    }
    // An accepted job unanswered for --lost-after: uncertain, never sent elsewhere.
    if (jobHeld_ && verdict == Verdict::kRetry &&
        LostAfter(worker_.watcher.fleet_.lostAfter).IsLost(lastAnswer_, now)) {
      // With 600 s, a failure 599 s after the last answer is still retried and one at 600 s ends
      // here. Time alone does nothing; the rule is looked at when a request fails.
      a.outcome = Outcome::kNoAnswerAfterBody;
      char seconds[32];
      std::snprintf(seconds, sizeof seconds, "%.0f", worker_.watcher.fleet_.lostAfter);
      a.why += "; no answer about the job from " + inner_->Label() + " for " + seconds +
               " s (--lost-after): it may or may not burn it";
    }
    return a;
  }

  void SetState(ImageState state, int jobId, std::optional<int> status) {
    std::lock_guard<std::mutex> lock(worker_.watcher.mutex_);
    worker_.state = hotfolder::StateName(state);
    worker_.jobId = jobId;
    // Without a new status the last one known stays.
    if (status) worker_.jobStatus = status;
  }

  Worker& worker_;

 private:
  std::unique_ptr<hotfolder::BurnServer> inner_;
  bool jobHeld_ = false;
  Steady::time_point lastAnswer_ = Steady::now();
};

FleetWatcher::Upload::Upload(Seam& seam, std::unique_ptr<hotfolder::ImageUpload> inner,
                             std::unique_lock<std::mutex> lock)
    : seam_(seam), inner_(std::move(inner)), lock_(std::move(lock)) {}

Answer FleetWatcher::Upload::Write(const char* data, size_t length) {
  Answer a = inner_->Write(data, length);
  // Only pieces the server took count, both for the status and for the rate.
  if (a.ok()) {
    sent_ += length;
    seam_.worker_.bytesSent = sent_;
  }
  return seam_.Note(std::move(a));
}

hotfolder::UploadAnswer FleetWatcher::Upload::Finish() {
  hotfolder::UploadAnswer end = inner_->Finish();
  // The real upload is gone before the turn is given up, so that the next one does not overlap it.
  inner_.reset();
  lock_.unlock();  // the next upload to this server may go while this job burns
  const double seconds = std::chrono::duration<double>(Steady::now() - started_).count();
  static_cast<Answer&>(end) = seam_.Note(static_cast<Answer&>(end));
  // Does nothing after a failure, so the image is not taken for a job the server holds.
  seam_.Uploaded(end, sent_, seconds);
  return end;
}

FleetWatcher::FleetWatcher(const hotfolder::Settings& settings, const FleetSettings& fleet,
                           hotfolder::WatchedFolder& folder, const std::vector<std::string>& servers,
                           SeamFactory factory, hotfolder::Events& events, StatusBoard& board)
    : Watcher(settings, folder, TheNoServer(), events), workerSettings_(settings), fleet_(fleet),
      factory_(std::move(factory)), board_(board) {
  // Set before the servers are added, because AddServer builds each runner with these settings.
  workerSettings_.handBackUnsent = fleet.failover || servers.size() > 1;
  // The workers' threads start inside AddServer and wait on this mutex until the list is complete.
  std::lock_guard<std::mutex> lock(mutex_);
  for (const std::string& id : servers)
    if (!Find(id)) AddServer(id, true);
}

FleetWatcher::~FleetWatcher() {
  quit_ = true;
  halt_ = true;
  wake_.notify_all();
  // After a Run that ended normally the threads are joined already, hence the test.
  for (auto& server : servers_)
    for (auto& worker : server->workers)
      if (worker->thread.joinable()) worker->thread.join();
}

// Find, AddServer, ApplyDiscovery, Assign and Dispatch count on the caller holding mutex_. They
// must not lock it themselves, as a std::mutex cannot be taken twice by one thread.
FleetWatcher::Server* FleetWatcher::Find(const std::string& id) {
  for (auto& server : servers_)
    if (server->id == id) return server.get();
  return nullptr;
}

FleetWatcher::Server& FleetWatcher::AddServer(const std::string& id, bool listed) {
  servers_.push_back(std::make_unique<Server>(id, workerSettings_));
  Server& server = *servers_.back();
  // An unlisted server is here for a resumed job alone: draining from the start, it gets that job
  // but nothing from the queue.
  if (!listed) server.health.Drain(Steady::now());
  for (int i = 0; i < fleet_.jobsPerServer; ++i) {
    server.workers.push_back(std::make_unique<Worker>(*this, server));
    Worker& w = *server.workers.back();
    w.seam = std::make_unique<Seam>(w, factory_(id, i));
    w.events = std::make_unique<hotfolder::Events>(events_);
    w.pause = std::make_unique<WorkerPause>(*this);
    w.runner = std::make_unique<hotfolder::ImageRunner>(workerSettings_, *w.seam, journal_, mover_,
                                                        *w.events, *w.pause);
    // Started last, when all the loop uses is in place. Each Worker is on the heap, so w stays
    // valid while the vectors grow.
    w.thread = std::thread([this, &w] { WorkerLoop(w); });
  }
  return server;
}

// Only stores the list, replacing one not yet applied; Run applies it in its next round.
void FleetWatcher::SetDiscovered(const std::vector<std::string>& ids) {
  std::lock_guard<std::mutex> lock(mutex_);
  discovered_ = ids;
}

void FleetWatcher::ApplyDiscovery() {
  // Unset means no news since the last round. An empty list is news, and drains every server.
  if (!discovered_) return;
  const Steady::time_point now = Steady::now();
  for (auto& server : servers_) {
    const bool listed =
        std::find(discovered_->begin(), discovered_->end(), server->id) != discovered_->end();
    if (!listed && server->health.State() != ServerState::kDraining) {
      server->health.Drain(now);
      events_.Say("draining", events_.P(server->id) + ": no longer listed by discovery; it takes no "
                                                      "new images, its jobs are followed",
                  {{"server", server->id}});
    } else if (listed && server->health.State() == ServerState::kDraining) {
      server->health.Rejoin(now);
      events_.Say("rejoined", events_.P(server->id) + ": listed by discovery again",
                  {{"server", server->id}});
    }
  }
  for (const std::string& id : *discovered_) {
    if (Find(id)) continue;
    AddServer(id, true);
    events_.Say("joined", events_.P(id) + ": found by discovery; it takes images",
                {{"server", id}});
  }
  discovered_.reset();
}

// Sorts an entry instead of running it: final ones are completed by the base class, those that may
// have a job go to their server's own, the rest to queue_. Dispatch starts the last two in a later
// round.
void FleetWatcher::RunEntry(JournalEntry& entry) {
  if (hotfolder::IsFinal(entry.state)) {
    Watcher::RunEntry(entry);  // only its moves are left: done here
    return;
  }
  // Locked only now, so that the base class does its moves without the mutex.
  std::lock_guard<std::mutex> lock(mutex_);
  if (hotfolder::MayHoldJob(entry.state)) {
    // Its job (or a lost answer) belongs to the server it went to.
    Server* server = Find(entry.server);
    if (!server) server = &AddServer(entry.server, false);
    server->own.push_back(entry);
    return;
  }
  Queued queued{entry, std::chrono::system_clock::now()};
  // Arrival order: an image handed back goes before those taken after it.
  auto at = std::find_if(queue_.begin(), queue_.end(),
                         [&](const Queued& q) { return q.entry.takenAt > entry.takenAt; });
  // With images taken at 10 and 30 waiting, one from 20 goes between them. An equal time goes
  // behind, since the search looks for a later one.
  queue_.insert(at, std::move(queued));
}

void FleetWatcher::Assign(Worker& worker, JournalEntry entry) {
  worker.busy = true;
  // A resumed job uploads nothing, so it must not keep the next image waiting.
  worker.awaitingTurn = !hotfolder::MayHoldJob(entry.state);
  worker.image = entry.image;
  worker.state = hotfolder::StateName(entry.state);
  worker.jobId = entry.jobId >= 0 ? std::optional<int>(entry.jobId) : std::nullopt;
  worker.jobStatus.reset();
  worker.bytesSent = 0;
  worker.bytesTotal = entry.takenBytes;
  worker.since = std::chrono::system_clock::now();
  // A resumed entry keeps the server it names; a new one gets its server only here.
  if (!hotfolder::MayHoldJob(entry.state)) entry.server = worker.server.id;
  worker.assigned = std::move(entry);
  // All workers wait on the one wake_ and each looks only at its own assigned, so waking a single
  // one could reach the wrong thread.
  wake_.notify_all();
}

void FleetWatcher::Dispatch() {
  // A stop keeps new work back; runs under way go on to their own end.
  if (stopping_ || folder_.StopRequested() || halt_) return;
  // Resumed jobs first: each to its own server, whatever its health.
  for (auto& server : servers_)
    for (auto& worker : server->workers)
      if (!worker->busy && !server->own.empty()) {
        Assign(*worker, std::move(server->own.front()));
        server->own.pop_front();
      }
  if (queue_.empty()) return;
  const Steady::time_point now = Steady::now();
  std::vector<ServerLoad> loads;
  for (auto& server : servers_) {
    ServerLoad load;
    int busy = 0;
    bool awaiting = false;
    for (auto& worker : server->workers) {
      busy += worker->busy ? 1 : 0;
      awaiting = awaiting || worker->awaitingTurn;
    }
    load.unfinished = busy;
    const ServerHealth& h = server->health;
    // probing allows a down server one image at a time as its retry, until Finish has seen that
    // image end.
    const bool retryDue = h.State() == ServerState::kDown && h.MayTry(now) && !server->probing;
    // One image at a time waits for a server's upload turn, so that its uploads go in the
    // order the images were given to it.
    load.takesImages = !awaiting && (h.TakesImages() || retryDue) &&
                       (!server->burnRight || *server->burnRight == 0 || retryDue);
    load.freeDiskBytes = server->freeDiskBytes;
    loads.push_back(load);
  }
  // sizes follows queue_ and loads follows servers_, so the indexes in the plan fit both.
  std::vector<uint64_t> sizes;
  for (const Queued& q : queue_) sizes.push_back(q.entry.takenBytes);
  const std::vector<Assignment> plan = Schedule(sizes, loads, fleet_.jobsPerServer);
  std::vector<size_t> taken;
  for (const Assignment& a : plan) {
    Server& server = *servers_[a.server];
    for (auto& worker : server.workers) {
      if (worker->busy) continue;
      // Copied, and erased only after the loop, because the plan's other indexes count on an
      // unchanged queue.
      Assign(*worker, queue_[a.image].entry);
      // The server's flag bars a second retry; the worker's tells Finish which end clears it.
      if (server.health.State() == ServerState::kDown) server.probing = worker->probe = true;
      taken.push_back(a.image);
      break;
    }
  }
  // Erased from the back: with 0 and 2 taken, 2 goes first and 0 still points at its image.
  std::sort(taken.rbegin(), taken.rend());
  for (size_t i : taken) queue_.erase(queue_.begin() + static_cast<std::ptrdiff_t>(i));
}

void FleetWatcher::WorkerLoop(Worker& worker) {
  for (;;) {
    JournalEntry entry;
    {
      std::unique_lock<std::mutex> lock(mutex_);
      wake_.wait(lock, [&] { return worker.assigned.has_value() || quit_; });
      // An image already assigned is run even after quit_; the thread ends only without one.
      if (!worker.assigned) return;
      entry = std::move(*worker.assigned);
      // An optional still has a value after its content was moved out. Without the reset the next
      // wait would end at once and run an emptied entry.
      worker.assigned.reset();
    }
    // Clears what the seam remembers of the previous image, above all that a job was held, so it
    // must come before Run.
    worker.seam->Start(entry);
    const RunEnd end = worker.runner->Run(entry);
    std::lock_guard<std::mutex> lock(mutex_);
    // The ending is left to the watcher's thread. busy stays set, so this worker gets no image
    // before Finish.
    done_.push_back(Completion{std::move(entry), end, &worker});
  }
}

// Called by Run without mutex_, since both this and RunEntry lock it.
void FleetWatcher::Finish(Completion& done) {
  Worker& worker = *done.worker;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    worker.busy = false;
    worker.awaitingTurn = false;
    // Only the worker that had the retry clears the flag; another run ending on this server must
    // not allow a second one.
    if (worker.probe) worker.server.probing = false;
    worker.probe = false;
    worker.image.clear();
  }
  JournalEntry& entry = done.entry;
  if (done.end == RunEnd::kHandedBack) {
    // No server holds the image, so RunEntry puts it back in the queue at its place of arrival. It
    // has not ended: no receipt, no AfterRun.
    entry.server.clear();
    RunEntry(entry);
    return;
  }
  if (done.end == RunEnd::kFinal) {
    ReceiptView r;
    r.image = entry.image;
    r.outcome = hotfolder::StateName(entry.state);
    r.server = worker.server.id;
    if (entry.jobId >= 0) r.jobId = entry.jobId;
    if (!entry.reason.empty()) r.reason = entry.reason;
    // takenBytes serves when the run ended with no image size recorded.
    r.bytes = entry.imageBytes != 0 ? entry.imageBytes : entry.takenBytes;
    r.finished = std::chrono::system_clock::now();
    if (entry.state == ImageState::kUncertain)
      r.action = "Look at the jobs of " + worker.server.id +
                 " before dropping it again: dropping it again may burn a second disc.";
    // Only an image that is done adds its copies to the count; other ends add 0.
    board_.RecordFinal(r, entry.state == ImageState::kDone ? entry.copies : 0);
  }
  AfterRun(entry, done.end);
}

// busy lasts until Finish, so a run that has ended but waits in done_ still counts.
bool FleetWatcher::Idle() const {
  for (auto& server : servers_)
    for (auto& worker : server->workers)
      if (worker->busy) return false;
  return true;
}

void FleetWatcher::Publish(bool writeFile) {
  const Steady::time_point now = Steady::now();
  const WallTime wallNow = std::chrono::system_clock::now();
  {
    // Held for the whole snapshot, so that servers, images in flight and queue show the same
    // moment.
    std::lock_guard<std::mutex> lock(mutex_);
    board_.Update([&](StatusSnapshot& s) {
      s.stopping = stopping_ || folder_.StopRequested();
      // These lists are rebuilt each time; the count of images taken, which Run adds to, is left
      // alone.
      s.servers.clear();
      s.inFlight.clear();
      for (auto& server : servers_) {
        ServerView v;
        v.id = server->id;
        v.name = server->label;
        v.address = HostOf(server->id, &v.port);
        v.state = ServerStateName(server->health.State());
        v.since = WallOf(server->health.Since(), now, wallNow);
        v.burnRight = server->burnRight;
        v.freeDiskBytes = server->freeDiskBytes;
        v.lastRate = server->lastRate;
        v.lastError = server->health.LastError();
        // A server that is up shows no retry time, even if one is left from an earlier failure.
        if (server->health.NextRetry() && server->health.State() != ServerState::kUp)
          v.nextRetry = WallOf(*server->health.NextRetry(), now, wallNow);
        for (auto& w : server->workers) {
          if (!w->busy) continue;
          ++v.unfinishedJobs;
          InFlightView f;
          f.image = w->image;
          f.server = server->id;
          f.state = w->state;
          f.jobId = w->jobId;
          f.jobStatus = w->jobStatus;
          f.bytesSent = w->bytesSent;
          f.bytesTotal = w->bytesTotal;
          f.since = w->since;
          // Compared as text, so it must match the name StateName gives kUploading, which
          // BeginImage sets.
          if (f.state == "uploading") v.upload = UploadView{w->image, f.bytesSent, f.bytesTotal};
          s.inFlight.push_back(f);
        }
        // Resumed jobs still waiting for a worker are unfinished too.
        v.unfinishedJobs += static_cast<int>(server->own.size());
        s.servers.push_back(v);
      }
      s.queue.clear();
      for (const Queued& q : queue_) s.queue.push_back({q.entry.image, q.entry.takenBytes, q.since});
    });
  }
  // The board in memory is renewed in each round, the file only when due.
  if (!writeFile) return;
  // A status file that cannot be written is said once, and again once it could be written.
  std::string why;
  const bool written =
      WriteStatusFile(folder_.Dir() + "/" + hotfolder::kWorkFolder, board_.Document(), &why);
  if (!written && !statusFailing_) {
    events_.Warn("status", events_.P(why) + "; tavonet watch --status shows an older state");
  } else if (written && statusFailing_) {
    events_.Say("status", "the status file is written again");
  }
  statusFailing_ = !written;
}

// Each round applies discovery, dispatches, publishes, finishes ended runs and takes at most one
// new image. Queue and server list are changed on this thread alone; workers report through done_
// and their own fields, under mutex_.
void FleetWatcher::Run(const std::function<void()>& ready, const Note& note) {
  // Locks mutex_ itself, so it must not be called with the mutex held.
  const auto summary = [&] {
    std::lock_guard<std::mutex> lock(mutex_);
    size_t inFlight = 0, up = 0;
    for (auto& server : servers_) {
      up += server->health.State() == ServerState::kUp ? 1 : 0;
      for (auto& worker : server->workers) inFlight += worker->busy ? 1 : 0;
    }
    return std::to_string(queue_.size()) + " queued, " + std::to_string(inFlight) +
           " in flight, " + std::to_string(up) + " of " + std::to_string(servers_.size()) +
           " servers up";
  };
  Steady::time_point lastNote = Steady::now();
  bool stopNoted = false;
  Steady::time_point lastFile{};
  Steady::time_point lastHeld = Steady::now();
  bool readySaid = false;
  bool changed = false;  // an image ended since the status file was last written
  try {
    Recover();
    for (;;) {
      {
        std::lock_guard<std::mutex> lock(mutex_);
        ApplyDiscovery();
        Dispatch();
      }
      const Steady::time_point now = Steady::now();
      // Every statusEvery seconds, and soon after an image ended.
      const auto since = std::chrono::duration<double>(now - lastFile).count();
      // An image that ends 0.04 s after a write waits until 0.1 s have passed, so many ends in a
      // row cause about ten writes a second at most.
      const bool fileDue = since >= fleet_.statusEvery || (changed && since >= 0.1);
      Publish(fileDue);
      if (fileDue) {
        lastFile = now;
        changed = false;
      }
      // Said after the first Publish, so that the status is there once ready is called.
      if (!readySaid) {
        readySaid = true;
        if (ready) ready();
      }
      std::deque<Completion> done;
      {
        std::lock_guard<std::mutex> lock(mutex_);
        // Swapped out so that the runs are finished without the mutex, which Finish takes itself.
        done.swap(done_);
      }
      for (Completion& c : done) Finish(c);
      if (!done.empty()) changed = true;
      if (!held_.empty() && now - lastHeld >= std::chrono::duration_cast<Steady::duration>(
                                                   std::chrono::duration<double>(settings_.heldRetry))) {
        lastHeld = now;
        RetryHeld();
      }
      const bool stopping = stopping_ || folder_.StopRequested();
      if (note && stopping && !stopNoted) {
        stopNoted = true;
        note("stopping once the uploads under way have ended: " + summary(), true);
      } else if (note && !stopping && now - lastNote >= std::chrono::seconds(10)) {
        lastNote = now;
        note(summary(), false);
      }
      if (stopping) {
        std::lock_guard<std::mutex> lock(mutex_);
        // Checked under one lock. Since busy is cleared only in Finish, no ended run is left
        // behind here.
        if (Idle() && done_.empty()) break;
      }
      // Ended runs free workers and may return images, so the next round dispatches before the
      // folder is asked again.
      if (!done.empty()) continue;
      if (stopping) {
        // While stopping the folder is not asked for images, so this sleep keeps the loop from
        // spinning.
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
        continue;
      }
      const std::optional<std::string> next = folder_.Next(0.05);
      if (next) {
        Take(*next);
        board_.Update([](StatusSnapshot& s) { ++s.imagesTaken; });
      }
    }
  } catch (...) {
    // Ends the waits of the runs under way; joining the threads is left to the destructor.
    halt_ = true;
    quit_ = true;
    wake_.notify_all();
    throw;
  }
  // halt_ is not needed here, as the loop ends only when no worker is busy.
  quit_ = true;
  wake_.notify_all();
  for (auto& server : servers_)
    for (auto& worker : server->workers)
      if (worker->thread.joinable()) worker->thread.join();
  // Comes after the joins, so the file's last state shows nothing in flight.
  Publish(true);
}

}  // namespace tavonet::fleet
