// SPDX-License-Identifier: GPL-2.0-or-later
// What a systemd service tells its manager (sd_notify): ready once the folder is watched, a
// status line, and stopping. Outside a service ($NOTIFY_SOCKET unset) each call does nothing.
#ifndef TAVONET_TOOLS_FLEET_SERVICE_NOTIFY_H
#define TAVONET_TOOLS_FLEET_SERVICE_NOTIFY_H

#include <string>

namespace tavonet::fleet {

// READY=1 with STATUS=status.
void NotifyReady(const std::string& status);
// STATUS=status (one line).
void NotifyStatus(const std::string& status);
// STOPPING=1.
void NotifyStopping();
// RELOADING=1 with STATUS=status: a reload began; NotifyReady ends it.
void NotifyReloading(const std::string& status);

}  // namespace tavonet::fleet

#endif  // TAVONET_TOOLS_FLEET_SERVICE_NOTIFY_H
