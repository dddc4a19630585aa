// SPDX-License-Identifier: GPL-2.0-or-later
// Which server of a fleet takes the next image: the one with the fewest unfinished jobs below
// the limit that may burn and has room for it, ties broken by the order the servers were given.
// Pure functions over a picture of the fleet, so that every choice is tested without a server.
#ifndef TAVONET_TOOLS_FLEET_SCHEDULER_H
#define TAVONET_TOOLS_FLEET_SCHEDULER_H

#include <cstddef>
#include <cstdint>
#include <optional>
#include <vector>

namespace tavonet::fleet {

// What a server reports its free disk space in (tn_ext_free_disk_space is a whole number of
// MiB: the simulator's default 4096 is 4 GiB).
constexpr uint64_t kFreeDiskUnitBytes = 1024 * 1024;

// One server as the scheduler sees it.
struct ServerLoad {
  bool takesImages = false;  // up (neither down nor draining) and its last burn right was 0
  int unfinished = 0;        // its jobs uploading, accepted or burning
  std::optional<uint64_t> freeDiskBytes;  // free disk space it last reported; nullopt: unknown
};

// The server (an index into servers) for an image of imageBytes: among those that take images,
// have fewer than jobsPerServer unfinished jobs and room (free disk space at least imageBytes,
// or not reported), the one with the fewest unfinished jobs, the first on a tie. nullopt when
// none can take it now.
std::optional<size_t> ChooseServer(const std::vector<ServerLoad>& servers, uint64_t imageBytes,
                                   int jobsPerServer);

// One image given to a server: indexes into the queue and the servers.
struct Assignment {
  size_t image = 0;
  size_t server = 0;
};

// Hands out the queue (image sizes in arrival order) to the fleet: each image in turn goes where
// ChooseServer says, counting as one more unfinished job of its server and using its room; a
// server takes at most one image per call (its one upload: the next waits until that one is up).
// It stops at the first image that finds no server free; an image that only lacks room
// everywhere is passed over (it keeps its place at the head of the queue) so that one image too
// large for every server does not stop the smaller ones behind it.
std::vector<Assignment> Schedule(const std::vector<uint64_t>& queueBytes,
                                 std::vector<ServerLoad> servers, int jobsPerServer);

}  // namespace tavonet::fleet

#endif  // TAVONET_TOOLS_FLEET_SCHEDULER_H
