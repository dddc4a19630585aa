// SPDX-License-Identifier: MIT
// Settings of one simulator run: addresses, users, reply contents and the faults to inject,
// and the command line that fills them.
#ifndef TAVONET_SIM_SIM_CONFIG_H
#define TAVONET_SIM_SIM_CONFIG_H

#include <array>
#include <cstdint>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "user_table.h"

namespace tavonet::sim {

// The resources a fault can be aimed at.
enum Resource : int { kResVersion, kResUser, kResStatus, kResJob, kResImage, kResLabel, kResourceCount };
// "version", "user", "status", "job", "image", "label".
const char* ResourceName(Resource resource);

struct ResourceFaults {
  int statusCode = 0;            // answer with this status instead (0: normal answer)
  int delayMs = 0;               // wait before the reply
  std::int64_t closeAfter = -1;  // close once this many body bytes arrived (-1: never)
  std::int64_t resetAfter = -1;  // the same with a TCP reset
  int splitMs = -1;              // send the reply head in two pieces this far apart
  int readKibPerSecond = 0;      // read the request body at most this fast (0: at once)
  std::int64_t times = -1;       // the faults hold for this many requests, then none (-1: all)
};

// Reply headers that can be left out (--omit), and the job page's "JobStatus=N" body line.
constexpr const char* kOmittable[] = {"server-status", "location",   "description", "version",
                                      "recorder-speed", "free-disk-space", "burn-right",
                                      "job-id",         "job-status", "job-status-line",
                                      "label-reply"};

struct Config {
  std::string bindAddress = "127.0.0.1";
  unsigned port = 8080;
  bool discovery = true;
  std::string discoveryBind = "0.0.0.0";
  unsigned discoveryPort = 5000;
  int serverNumber = 1;
  int serverFlag = 1;
  std::string discoveryReply;  // replaces the whole discovery reply when not empty

  int protocolVersion = 1;
  int statusBurnRight = 0;  // tn_ext_burn_right of the server status resource
  std::int64_t serverStatus = 0x80800;  // bit 11 label printer, bit 19 image before label
  bool labelPrinter = true;
  std::string location = "Lab";
  std::string description = "tavonet-sim reference burn server";
  std::string version = "v1.2.30.400";
  int recorderSpeed = 48;
  std::int64_t freeDiskSpace = 4096;
  std::set<std::string> omitted;

  bool strictNonces = false;
  // The Digest algorithm of its challenges and the answers it takes ("": MD5, the challenge
  // naming none, as burn servers have always written it).
  std::string digestAlgorithm;
  bool failJobs = false;
  std::string forcedLabelReply;  // answer every label with this keyword when not empty
  int jobStepMs = 2000;
  int firstJobId = 1;
  int foreignJobs = 0;   // jobs of another client that exist at start and after a restart
  int busyLogins = 0;    // this many granted logins answer burn right 5 (server busy) instead
  std::string spool;  // empty: uploads are counted and hashed, not kept
  std::uint64_t maxUploadBytes = 8ULL << 30;
  int ioTimeoutMs = 10000;
  int maxConnections = 64;

  std::vector<User> users;
  std::array<ResourceFaults, kResourceCount> faults{};
};

// Fills `config` from the command line. Returns -1 to run, else the exit code (0 after
// --help, 2 after a usage error, which it has printed).
int ParseCommandLine(int argc, char** argv, Config& config);

}  // namespace tavonet::sim

#endif  // TAVONET_SIM_SIM_CONFIG_H
