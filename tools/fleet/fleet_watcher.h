// One hot folder feeding a fleet of servers. The folder, journals and per-image state machine are
// the hot-folder library's; this adds, per server, --jobs-per-server workers (threads, each with
// a server seam of its own, so that a server's next upload goes while its earlier job burns),
// one upload at a time per server, the scheduler's choice of server for each image in arrival
// order, failover (a temporary failure before every byte was sent hands the image back to the
// queue for any server; an accepted job stays with its server and becomes uncertain after
// --lost-after seconds without an answer) and the status document.
#ifndef TAVONET_TOOLS_FLEET_FLEET_WATCHER_H
#define TAVONET_TOOLS_FLEET_FLEET_WATCHER_H

#include <atomic>
#include <condition_variable>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "fleet/server_health.h"
#include "fleet/status_document.h"
#include "hotfolder/burn_server.h"
#include "hotfolder/watcher.h"

namespace tavonet::fleet {

// What a server seam can tell beyond the requests: its free disk space after a login.
class ServerFacts {
 public:
  virtual ~ServerFacts() = default;
  // Free disk space in bytes as the server last reported it; nullopt when it does not.
  virtual std::optional<uint64_t> FreeDiskBytes() = 0;
};

// Makes a server seam for server id (one per worker thread; it may implement ServerFacts).
// worker: 0, 1, ... within the server. Called on the watcher's thread.
using SeamFactory =
    std::function<std::unique_ptr<hotfolder::BurnServer>(const std::string& id, int worker)>;

struct FleetSettings {
  int jobsPerServer = 2;
  double lostAfter = 600.0;
  double statusEvery = 1.0;   // seconds between writes of the status file
  bool failover = false;      // servers may come and go (discovery): hand images back even
                              // while only one server is known
};

class FleetWatcher : public hotfolder::Watcher {
 public:
  // servers: ids in order of preference (--server texts). settings.handBackUnsent is set for
  // the workers when there is more than one server, or fleet.failover. None of the references is
  // owned; board receives the status.
  FleetWatcher(const hotfolder::Settings& settings, const FleetSettings& fleet,
               hotfolder::WatchedFolder& folder, const std::vector<std::string>& servers,
               SeamFactory factory, hotfolder::Events& events, StatusBoard& board);
  ~FleetWatcher() override;

  // A one-line summary for a service manager ("4 queued, 3 in flight, 2 of 2 servers up"), and
  // whether the watcher has begun to stop.
  using Note = std::function<void(const std::string& summary, bool stopping)>;

  // Resumes .work/, then takes images until a stop; returns once every worker has ended.
  // ready: called once after the resume (the service's readiness); note: every 10 s and once
  // when a stop begins. Throws FolderGone.
  void Run(const std::function<void()>& ready = {}, const Note& note = {});
  // Discovery's latest list: new ids join, listed ones that were draining rejoin, missing ones
  // drain. Thread-safe.
  void SetDiscovered(const std::vector<std::string>& ids);

 protected:
  void RunEntry(hotfolder::JournalEntry& entry) override;

 private:
  struct Server;
  struct Worker;
  class Seam;
  class Upload;
  class WorkerPause;
  struct Completion {
    hotfolder::JournalEntry entry;
    hotfolder::RunEnd end;
    Worker* worker;
  };
  struct Queued {
    hotfolder::JournalEntry entry;
    WallTime since;
  };

  Server& AddServer(const std::string& id, bool listed);  // under mutex_
  Server* Find(const std::string& id);                     // under mutex_
  void WorkerLoop(Worker& worker);
  void Dispatch();                                          // under mutex_
  void Assign(Worker& worker, hotfolder::JournalEntry entry);  // under mutex_
  void Finish(Completion& done);
  void Publish(bool writeFile);
  bool Idle() const;                                        // under mutex_
  void ApplyDiscovery();                                    // under mutex_

  hotfolder::Settings workerSettings_;  // the workers' runners: handBackUnsent in a fleet
  FleetSettings fleet_;
  SeamFactory factory_;
  StatusBoard& board_;
  bool statusFailing_ = false;                   // the last write of the status file failed

  mutable std::mutex mutex_;
  std::condition_variable wake_;                 // workers wait here for work or the end
  std::vector<std::unique_ptr<Server>> servers_;
  std::deque<Queued> queue_;                     // unsent images, in arrival order
  std::deque<Completion> done_;
  std::optional<std::vector<std::string>> discovered_;
  std::atomic<bool> quit_{false};                // workers end once idle
  std::atomic<bool> halt_{false};                // the folder is gone: stop as a signal would
};

}  // namespace tavonet::fleet

#endif  // TAVONET_TOOLS_FLEET_FLEET_WATCHER_H
