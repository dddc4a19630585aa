// SPDX-License-Identifier: GPL-2.0-or-later
// The fleet's records of its servers.
#include "fleet/server_record.h"

namespace tavonet::fleet {

ServerRecord& ServerBook::Add(const std::string& id, bool listed, double retryFirst,
                              double retryMax) {
  std::lock_guard<std::mutex> lock(mutex_);
  // A known id returns its record untouched: listed and the retry times count only for a new one.
  for (auto& record : records_)
    if (record->id == id) return *record;
  const SteadyTime now = std::chrono::steady_clock::now();
  // Each record has its own allocation, so references handed out stay valid as the book grows.
  records_.push_back(std::make_unique<ServerRecord>(id, retryFirst, retryMax, now));
  if (!listed) records_.back()->health.Drain(now);
  return *records_.back();
}

// Takes no lock itself; the caller holds Lock() already.
std::vector<ServerRecord*> ServerBook::All() {
  std::vector<ServerRecord*> all;
  for (auto& record : records_) all.push_back(record.get());
  return all;
}

}  // namespace tavonet::fleet
