// SPDX-License-Identifier: GPL-2.0-or-later
// What a fleet knows of each of its servers: its health (up, down with back-off, draining), its
// own name, its last burn right, free disk space and upload rate. The records of all servers are
// kept in one ServerBook under one short lock, written by the servers' seams (TrackedServer) on
// the workers' threads and read by the dispatcher and the status.
#ifndef TAVONET_TOOLS_FLEET_SERVER_RECORD_H
#define TAVONET_TOOLS_FLEET_SERVER_RECORD_H

#include <cstdint>
#include <deque>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "fleet/server_health.h"
#include "hotfolder/settings.h"

namespace tavonet::fleet {

struct ServerRecord {
  ServerRecord(std::string i, double retryFirst, double retryMax, SteadyTime now)
      : id(std::move(i)), health(retryFirst, retryMax, now) {}
  std::string id;                        // the --server text or discovered address:port
  ServerHealth health;
  std::optional<std::string> name;       // the server's own name, once connected
  std::optional<int> burnRight;          // what its last login said (0 once one succeeded)
  std::optional<uint64_t> freeDiskBytes;
  std::optional<double> lastRate;        // bytes per second of its last upload
};

class ServerBook {
 public:
  // The record of id, made (up, or draining when not listed) when there is none.
  ServerRecord& Add(const std::string& id, bool listed, double retryFirst, double retryMax);
  // Every record, in the order added. Under Lock().
  std::vector<ServerRecord*> All();
  // Held while a record is read or written; short, no I/O.
  std::unique_lock<std::mutex> Lock() const { return std::unique_lock<std::mutex>(mutex_); }

 private:
  mutable std::mutex mutex_;
  std::deque<std::unique_ptr<ServerRecord>> records_;
};

}  // namespace tavonet::fleet

#endif  // TAVONET_TOOLS_FLEET_SERVER_RECORD_H
