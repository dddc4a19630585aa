// SPDX-License-Identifier: GPL-2.0-or-later
// The watcher's sign of life, on the boot clock.
#include "heartbeat.h"

#include <cstdio>
#include <ctime>
#include <fstream>
#include <sstream>

namespace tavonet::hotfolder {

// Keeps a timestamp file that tells how long ago a watcher last ran. WriteHeartbeat stores the
// boot id and boot-clock seconds, ReadHeartbeat parses them back, and SecondsSince subtracts them
// from the present time. The clock restarts at each boot, so the ids must match first.
double BootSeconds() {
  timespec now {};
  ::clock_gettime(CLOCK_BOOTTIME, &now);
  return static_cast<double>(now.tv_sec) + static_cast<double>(now.tv_nsec) / 1e9;
}

std::string BootId() {
  std::ifstream in("/proc/sys/kernel/random/boot_id");
  std::string id;
  std::getline(in, id);
  return id;
}

bool WriteHeartbeat(const std::string& workDir) {
  static const std::string boot = BootId();
  const std::string path = workDir + "/" + kHeartbeatFile;
  char line[128];
  std::snprintf(line, sizeof line, "%s %.3f\n", boot.c_str(), BootSeconds());
  {
    std::ofstream out(path + ".tmp", std::ios::trunc);
    out << line;
    // The flush shows a write error before the rename can replace the last good file.
    if (!out.flush()) return false;
  }
  return std::rename((path + ".tmp").c_str(), path.c_str()) == 0;
}

std::optional<Heartbeat> ReadHeartbeat(const std::string& workDir) {
  std::ifstream in(workDir + "/" + kHeartbeatFile);
  Heartbeat beat;
  // A line written with an empty boot id holds one token, so the second read fails and gives
  // nullopt.
  if (!(in >> beat.bootId >> beat.bootSeconds)) return std::nullopt;
  return beat;
}

std::optional<double> SecondsSince(const std::optional<Heartbeat>& beat) {
  if (!beat || beat->bootId.empty() || beat->bootId != BootId()) return std::nullopt;
  return BootSeconds() - beat->bootSeconds;
}

}  // namespace tavonet::hotfolder
