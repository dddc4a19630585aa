// SPDX-License-Identifier: GPL-2.0-or-later
// sd_notify messages of the watch service.
#include "service_notify.h"

#include <systemd/sd-daemon.h>

namespace tavonet::fleet {
namespace {

// sd_notify separates its assignments by newlines, so a line break inside the status would end it
// early and start another assignment.
std::string OneLine(std::string text) {
  for (char& c : text)
    if (c == '\n' || c == '\r') c = ' ';
  return text;
}

}  // namespace

void NotifyReady(const std::string& status) {
  // The joined string is a temporary that lives until sd_notify returns, so c_str() stays valid.
  sd_notify(0, ("READY=1\nSTATUS=" + OneLine(status)).c_str());
}

void NotifyStatus(const std::string& status) { sd_notify(0, ("STATUS=" + OneLine(status)).c_str()); }

void NotifyStopping() { sd_notify(0, "STOPPING=1"); }

void NotifyReloading(const std::string& status) {
  sd_notify(0, ("RELOADING=1\nSTATUS=" + OneLine(status)).c_str());
}

}  // namespace tavonet::fleet
