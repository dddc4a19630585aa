// SPDX-License-Identifier: GPL-2.0-or-later
// The fleet's dispatcher: one hot folder feeding several servers. Per server up to
// --jobs-per-server unfinished jobs (each on a worker of its own, ServerWorkers), one upload at a
// time; the next image in arrival order goes to the server the scheduler chooses; a temporary
// failure before any server may hold a job hands the image back to the queue for any server
// (CustodyAfterLoss), while an accepted job stays with its server, uncertain after --lost-after
// seconds without an answer (TrackedServer). Servers join from the command line, the config file
// (again at a reload) and discovery; those no longer listed are drained: no new images, their
// jobs followed to their end.
#ifndef TAVONET_TOOLS_FLEET_FLEET_DISPATCHER_H
#define TAVONET_TOOLS_FLEET_FLEET_DISPATCHER_H

#include <deque>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "fleet/server_record.h"
#include "fleet/status_document.h"
#include "fleet/tracked_server.h"
#include "hotfolder/arrival_queue.h"
#include "hotfolder/dispatcher.h"
#include "hotfolder/server_workers.h"

namespace tavonet::fleet {

struct FleetSettings {
  int jobsPerServer = 2;
  double lostAfter = 600.0;
  bool failover = false;  // servers may come and go (discovery, a config file): hand images on
                          // even while only one server is known
};

class FleetDispatcher : public hotfolder::Dispatcher {
 public:
  // servers: ids in order of preference (--server texts); factory: the real seams (the fleet
  // wraps each in a TrackedServer). None of the references is owned.
  FleetDispatcher(const hotfolder::Settings& settings, const FleetSettings& fleet,
                  const hotfolder::WatchedFolder& folder, const std::vector<std::string>& servers,
                  hotfolder::SeamFactory factory, hotfolder::Events& events, StatusBoard& board);
  ~FleetDispatcher() override;

  void Submit(hotfolder::JournalEntry entry) override;
  std::vector<hotfolder::Finished> Collect() override;
  bool Idle() const override;
  void Halt() override;
  hotfolder::DispatchView View() const override;

  // Discovery's latest list: new ids join, listed ones that were draining rejoin, missing ones
  // drain. Thread-safe; applied at the next Collect.
  void SetDiscovered(const std::vector<std::string>& ids);
  // A reload: servers listed now (new ones join, draining ones listed again rejoin, missing ones
  // drain), and the settings and limits of runs that start from now on.
  void Reconfigure(const std::vector<std::string>& servers, const hotfolder::Settings& settings,
                   const FleetSettings& fleet);
  // The servers' records, for the status.
  ServerBook& Book() { return book_; }
  // "4 queued, 3 in flight, 2 of 2 servers up".
  std::string Summary() const;

 private:
  struct Server {
    ServerRecord* record;
    std::unique_ptr<hotfolder::ServerWorkers> workers;
    std::deque<hotfolder::ResumedJob> own;    // resumed jobs this server holds
    std::string probe;                        // the image that retries it while down; "" for none
  };

  Server& AddServer(const std::string& id, bool listed);
  Server* Find(const std::string& id);
  void Drain(Server& server, const std::string& why);
  void Rejoin(Server& server, const std::string& why);
  // The servers listed now (ids): one draining rejoins, one missing drains, a new one joins;
  // again, gone and added say why in the events of each.
  void Relist(const std::vector<std::string>& ids, const std::string& again,
              const std::string& gone, const std::string& added);
  void ApplyDiscovery();
  void Dispatch();
  void SayQueued(const hotfolder::JournalEntry& entry, size_t ahead);
  void ApplyRules();

  hotfolder::Settings settings_;
  FleetSettings fleet_;
  std::string dir_;
  hotfolder::SeamFactory factory_;
  hotfolder::Events& events_;
  StatusBoard& board_;
  hotfolder::RunPause pause_;
  ServerBook book_;
  TrackingRules rules_;
  std::vector<std::unique_ptr<Server>> servers_;
  hotfolder::ArrivalQueue queue_;
  std::mutex discoveredMutex_;
  std::optional<std::vector<std::string>> discovered_;
};

}  // namespace tavonet::fleet

#endif  // TAVONET_TOOLS_FLEET_FLEET_DISPATCHER_H
