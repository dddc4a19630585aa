// SPDX-License-Identifier: GPL-2.0-or-later
// The fleet's choice of server for each image.
#include "scheduler.h"

namespace tavonet::fleet {
namespace {

bool HasSlot(const ServerLoad& s, int jobsPerServer) {
  return s.takesImages && s.unfinished < jobsPerServer;
}

bool HasRoom(const ServerLoad& s, uint64_t imageBytes) {
  return !s.freeDiskBytes || *s.freeDiskBytes >= imageBytes;
}

}  // namespace

std::optional<size_t> ChooseServer(const std::vector<ServerLoad>& servers, uint64_t imageBytes,
                                   int jobsPerServer) {
  std::optional<size_t> best;
  for (size_t i = 0; i < servers.size(); ++i) {
    const ServerLoad& s = servers[i];
    if (!HasSlot(s, jobsPerServer) || !HasRoom(s, imageBytes)) continue;
    if (!best || s.unfinished < servers[*best].unfinished) best = i;
  }
  return best;
}

std::vector<Assignment> Schedule(const std::vector<uint64_t>& queueBytes,
                                 std::vector<ServerLoad> servers, int jobsPerServer) {
  std::vector<Assignment> out;
  for (size_t image = 0; image < queueBytes.size(); ++image) {
    bool anySlot = false;
    for (const ServerLoad& s : servers) anySlot = anySlot || HasSlot(s, jobsPerServer);
    if (!anySlot) break;
    const std::optional<size_t> server = ChooseServer(servers, queueBytes[image], jobsPerServer);
    if (!server) continue;  // no room anywhere for this one: smaller ones may pass
    ServerLoad& s = servers[*server];
    ++s.unfinished;
    if (s.freeDiskBytes) *s.freeDiskBytes -= queueBytes[image];
    s.takesImages = false;  // its upload: the next image for it waits until this one is up
    out.push_back({image, *server});
  }
  return out;
}

}  // namespace tavonet::fleet
