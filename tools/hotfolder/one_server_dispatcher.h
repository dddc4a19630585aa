// SPDX-License-Identifier: GPL-2.0-or-later
// Every image to one server: up to `jobs` unfinished jobs there at once, one upload at a time, in
// arrival order; a temporary failure waits for the same server (RetryPolicy). A job resumed from
// a journal that another server accepted (an earlier run with other servers) is followed there.
#ifndef TAVONET_TOOLS_HOTFOLDER_ONE_SERVER_DISPATCHER_H
#define TAVONET_TOOLS_HOTFOLDER_ONE_SERVER_DISPATCHER_H

#include <deque>
#include <memory>
#include <string>
#include <vector>

#include "arrival_queue.h"
#include "dispatcher.h"
#include "server_workers.h"

namespace tavonet::hotfolder {

class OneServerDispatcher : public Dispatcher {
 public:
  // server: the id images go to (the --server text, receipts' "server"); folder: the watched
  // folder (its stop signals; its thread-safe StopRequested and AbortRequested). events and
  // folder are not owned.
  OneServerDispatcher(const Settings& settings, int jobs, std::string server, SeamFactory factory,
                      Events& events, const WatchedFolder& folder);
  ~OneServerDispatcher() override;

  void Submit(JournalEntry entry) override;
  std::vector<Finished> Collect() override;
  bool Idle() const override;
  void Halt() override;
  DispatchView View() const override;

 private:
  ServerWorkers& WorkersFor(const std::string& id);
  void StartDue();

  Settings settings_;
  int jobs_;
  std::string server_;
  std::string dir_;
  SeamFactory factory_;
  Events& events_;
  RunPause pause_;
  std::vector<std::unique_ptr<ServerWorkers>> workers_;  // [0]: the server's; then others'
  std::deque<ResumedJob> own_;      // resumed jobs, each for the server that holds it
  ArrivalQueue queue_;              // images no server holds
};

}  // namespace tavonet::hotfolder

#endif  // TAVONET_TOOLS_HOTFOLDER_ONE_SERVER_DISPATCHER_H
