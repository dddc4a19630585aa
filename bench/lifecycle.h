// SPDX-License-Identifier: MIT
// The costs around the work itself: deleting the root interface at random moments of its
// discovery cycle, and the wall time of `tavonet info HOST:PORT` beside curl fetching the same
// status resource.
#ifndef TAVONET_BENCH_LIFECYCLE_H
#define TAVONET_BENCH_LIFECYCLE_H

#include <string>
#include <vector>

namespace tavonet::bench {

// count roots created from the plug-in at path; each is deleted after a random wait of 0 to
// maxWaitSeconds (uniform), which spreads the deletes over the discovery cycle. seconds holds
// each delete's time; error is set when the plug-in could not be loaded.
struct RootDeleteResult {
  std::vector<double> seconds;
  std::string error;
};
RootDeleteResult RunRootDeletes(const std::string& pluginPath, int count, double maxWaitSeconds);

// rounds of `tavonet info 127.0.0.1:PORT` against a tavonet-sim started here (loopback, no
// discovery responder) and `curl` fetching the server status resource once, in turn; the wall
// time of each whole process.
struct CommandTimesResult {
  std::vector<double> tool, curl, ratio;  // ratio: tool / curl of the same round
  std::string error;
};
CommandTimesResult RunInfoVsCurl(const std::string& tavonet, const std::string& simulator,
                                 const std::string& pluginPath, int rounds);

}  // namespace tavonet::bench

#endif  // TAVONET_BENCH_LIFECYCLE_H
