// SPDX-License-Identifier: GPL-2.0-or-later
// The watcher's sign of life in .work/.watcher.alive: the boot it ran in and the time on the
// boot clock (CLOCK_BOOTTIME) at which it last looked, rewritten about once a second. A watcher
// that starts reads it first: the time since then is a time no one looked at the jobs its
// journals follow, which counts as an outage when longer than a few seconds (a watcher killed
// and started again late, a machine that rebooted in between).
#ifndef TAVONET_TOOLS_HOTFOLDER_HEARTBEAT_H
#define TAVONET_TOOLS_HOTFOLDER_HEARTBEAT_H

#include <optional>
#include <string>

namespace tavonet::hotfolder {

constexpr char kHeartbeatFile[] = ".watcher.alive";

// Seconds on CLOCK_BOOTTIME (runs while the process is stopped and the machine suspended).
double BootSeconds();
// This boot's id (/proc/sys/kernel/random/boot_id); "" when it cannot be read.
std::string BootId();

struct Heartbeat {
  std::string bootId;
  double bootSeconds = 0;
};

// Writes workDir/.watcher.alive for now (a temporary file renamed over it; not synced: after a
// crash of the machine the boot differs anyway). False when it cannot be written.
bool WriteHeartbeat(const std::string& workDir);
// The last one written in workDir; nullopt when there is none or it does not read.
std::optional<Heartbeat> ReadHeartbeat(const std::string& workDir);
// Seconds since beat on the boot clock; nullopt when it comes from another boot (or none).
std::optional<double> SecondsSince(const std::optional<Heartbeat>& beat);

}  // namespace tavonet::hotfolder

#endif  // TAVONET_TOOLS_HOTFOLDER_HEARTBEAT_H
