// SPDX-License-Identifier: MIT
// The simulator's command line (CLI11) and the checks of its values.
#include "sim_config.h"

#include <arpa/inet.h>
#include <sys/stat.h>

#include <cstdlib>
#include <iostream>

#include <CLI/CLI.hpp>

#include "cli_messages.h"

namespace tavonet::sim {
namespace {

constexpr const char* kResourceNames[kResourceCount] = {"version", "user", "status",
                                                        "job",     "image", "label"};

constexpr const char kFooter[] = R"(First line on standard output, once both sockets are open:
  tavonet-sim http=ADDRESS:PORT discovery=PORT|off
  (with --port 0 PORT is the port the system picked). One line per request goes to standard
  error; passwords, login hashes and Authorization values are never logged.

Resources (targets may come with or without a leading /):
  GET user/dyn_server_protocol_version.html       "ProtocolVersion=N"
  GET user/user.html?user=NAME&pass=HASH          tn_ext_burn_right; HASH is MD5(NAME ":"
                                                  "TavoNETUser" "@" HOST ":" PASSWORD), HOST
                                                  the host part of the Host field
  GET status/dyn_serverstatus_serverstatus.html   status headers and tn_ext_burn_right
                                                  (--status-burn-right; a client opening the
                                                  server needs one)
  GET jobstatus/job.html?jobID=N                  tn_ext_job_status (404 for an unknown job)
  PUT image/NAME.tvg                              chunked or with Content-Length, Digest (realm
                                                  "TavoNETUser@HOST", qop auth), "Copies" and
                                                  "tn_ext_burn_setting" required: a new
                                                  tn_ext_job_id
  PUT label/NAME.bmp                              Digest, "tn_ext_job_id": tn_ext_label_reply
                                                  LABEL_ADDED, WRONG_LABEL_ID (no such job of
                                                  this user) or LABEL_NOT_ADDED (no label
                                                  printer, a label already, or the job is past
                                                  burning)
Every reply carries Content-Length and the status headers tn_ext_server_status,
tn_ext_srv_location, tn_ext_srv_description, tn_ext_srv_version, tn_ext_recorder_speed and
tn_ext_free_disk_space (each can be left out with --omit).

Burn rights answered by the user resource: 0 granted, 1 account disabled, 2 unknown user or
wrong password, 4 no burn quota left, 5 server busy (try again); a user's RIGHTS list gives the
answers of successive logins, the last one repeating ("5,0": busy once, then granted).

Job status values (each step lasts --job-step-ms): 1 queued (a job whose burn setting
announces a label waits here for it, at most 10 steps), 2 burning, 3 printing the label (jobs
with a label), 4 done, 5 failed (--fail-jobs).

Spool (--spool DIR): DIR/job-ID/image.tvg, label.bmp and job.json with the user, copies, burn
setting and the name, size and sha256 of image and label. A simulator started again on the
same spool numbers its jobs from --first-job-id again, as a server that lost its job list
does; a job whose folder an earlier run left goes to DIR/job-ID.2 (.3, ...) instead.

Faults take RES=VALUE, RES one of version, user, status, job, image, label; repeatable.
--close-after and --reset-after count request body bytes; on a request without a body they
act right after its head. --times RES=N limits every fault of RES to its first N requests
(counted over all connections); later ones are answered normally. An image answered late
(--delay image=MS) is stored and its job made before the wait.

Signals: SIGUSR1 restarts the server in place: every job is forgotten (its spool files stay),
ids start again from --first-job-id and the --foreign-jobs are made anew; connections and
logins stay. A client following a job across it sees an unknown job or another client's.

Exit status:
  0   stopped by SIGINT or SIGTERM, or --help
  1   a socket could not be opened, the spool folder could not be made, or an unexpected failure
  2   bad arguments, or a users file that cannot be read or used
)";

bool SafeHeaderText(const std::string& text) {
  for (unsigned char c : text) {
    if (c < 0x20 || c == 0x7F) return false;
  }
  return true;
}

bool ParseFault(const std::string& text, Resource& resource, std::int64_t& value,
                std::string& error) {
  std::size_t eq = text.find('=');
  if (eq == std::string::npos) {
    error = "a fault is RES=VALUE";
    return false;
  }
  const std::string name = text.substr(0, eq);
  const std::string number = text.substr(eq + 1);
  int found = -1;
  for (int i = 0; i < kResourceCount; ++i) {
    if (name == kResourceNames[i]) found = i;
  }
  if (found < 0) {
    error = "unknown resource \"" + name + "\" (version, user, status, job, image, label)";
    return false;
  }
  char* end = nullptr;
  long long n = number.empty() ? -1 : std::strtoll(number.c_str(), &end, 10);
  if (number.empty() || *end != '\0' || n < 0 || n > (1LL << 40)) {
    error = "bad number in \"" + text + "\"";
    return false;
  }
  resource = static_cast<Resource>(found);
  value = n;
  return true;
}

}  // namespace

const char* ResourceName(Resource resource) {
  return resource >= 0 && resource < kResourceCount ? kResourceNames[resource] : "other";
}

int ParseCommandLine(int argc, char** argv, Config& config) {
  CLI::App app{"tavonet-sim: a reference burn server for the TavoNET client library (HTTP on "
               "127.0.0.1 and the discovery responder on UDP)",
               "tavonet-sim"};
  app.footer(kFooter);
  app.set_version_flag("--version", std::string("tavonet-sim ") + TAVONET_VERSION,
                       "print the version and exit");
  app.get_formatter()->column_width(34);

  std::vector<std::string> userTexts, omitted, statusCodes, delays, closes, resets, splits, rates,
      times;
  std::string usersFile, serverStatus;
  bool noDiscovery = false, noLabelPrinter = false;

  app.add_option("--bind", config.bindAddress, "HTTP listen address (default 127.0.0.1)");
  app.add_option("--port", config.port, "HTTP port; 0 picks a free one (default 8080)")
      ->check(cli::WholeNumber(0, 65535));
  app.add_option("--discovery-port", config.discoveryPort,
                 "UDP port of the discovery responder; 0 picks a free one (default 5000)")
      ->check(cli::WholeNumber(0, 65535));
  app.add_option("--discovery-bind", config.discoveryBind,
                 "discovery listen address (default 0.0.0.0, any address); replies come from "
                 "the --bind address, and with HTTP on loopback only requests from this "
                 "machine are answered");
  app.add_flag("--no-discovery", noDiscovery, "no discovery responder");
  app.add_option("--server-number", config.serverNumber, "the \"#\" number of the discovery reply (default 1)")
      ->check(cli::WholeNumber(-2147483647, 2147483647));
  app.add_option("--server-flag", config.serverFlag, "the \"$\" flag of the discovery reply (default 1)")
      ->check(cli::WholeNumber(-2147483647, 2147483647));
  app.add_option("--discovery-reply", config.discoveryReply,
                 "send this text as the whole discovery reply instead of "
                 "\"TavoNetServer:<http port>#<number>$<flag>\"");

  app.add_option("--protocol-version", config.protocolVersion, "number in \"ProtocolVersion=N\" (default 1)")
      ->check(cli::WholeNumber(-2147483647, 2147483647));
  app.add_option("--status-burn-right", config.statusBurnRight,
                 "tn_ext_burn_right of the server status resource (default 0)")
      ->check(cli::WholeNumber(0, 99));
  app.add_option("--server-status", serverStatus,
                 "tn_ext_server_status flag word, decimal or 0x hex (default 0x80800: bit 11 "
                 "label printer, bit 19 image before label)");
  app.add_flag("--no-label-printer", noLabelPrinter,
               "clear bit 11 of the server status and answer labels LABEL_NOT_ADDED");
  app.add_option("--location", config.location, "tn_ext_srv_location (default \"Lab\")");
  app.add_option("--description", config.description, "tn_ext_srv_description");
  app.add_option("--server-version", config.version, "tn_ext_srv_version (default v1.2.30.400)");
  app.add_option("--recorder-speed", config.recorderSpeed, "tn_ext_recorder_speed (default 48)")
      ->check(cli::WholeNumber(-2147483647, 2147483647));
  app.add_option("--free-disk-space", config.freeDiskSpace, "tn_ext_free_disk_space (default 4096)")
      ->check(cli::WholeNumber(-(1LL << 53), 1LL << 53));
  app.add_option("--omit", omitted,
                 "leave a reply header out: server-status, location, description, version, "
                 "recorder-speed, free-disk-space, burn-right, job-id, job-status, label-reply; "
                 "job-status-line leaves the job page's JobStatus=N body line out");

  app.add_option("--user", userTexts,
                 "a user NAME:PASSWORD[:RIGHTS], RIGHTS the burn rights of successive logins "
                 "(default 0); repeatable. There is no built-in user.");
  app.add_option("--users", usersFile,
                 "JSON users file: {\"users\": [{\"name\": \"alice\", \"password\": \"pw\", "
                 "\"burn_rights\": [5, 0]}]}")
      ->check(CLI::ExistingFile);

  app.add_flag("--strict-nonce", config.strictNonces,
               "accept only nonces this server issued (a PUT with another nonce gets 401 and a "
               "WWW-Authenticate challenge); without it any nonce is taken");
  app.add_option("--digest-algorithm", config.digestAlgorithm,
                 "the Digest algorithm its challenges name and its uploads must be answered in: "
                 "MD5, SHA-256, SHA-512-256 or SHA-512, each also with -sess (default: MD5, "
                 "named by no challenge)")
      ->check(CLI::IsMember({"MD5", "MD5-sess", "SHA-256", "SHA-256-sess", "SHA-512-256",
                             "SHA-512-256-sess", "SHA-512", "SHA-512-sess"})
                 .description(""))  // the choices are in the text, within the line width
      ->type_name("NAME");
  app.add_flag("--fail-jobs", config.failJobs, "jobs end with status 5 (failed) after burning");
  app.add_option("--label-reply", config.forcedLabelReply,
                 "answer every label upload with this keyword (LABEL_ADDED, WRONG_LABEL_ID, "
                 "LABEL_NOT_ADDED)");
  app.add_option("--job-step-ms", config.jobStepMs, "duration of each job status step (default 2000)")
      ->check(cli::WholeNumber(0, 3600000));
  app.add_option("--first-job-id", config.firstJobId, "id of the first job (default 1)")
      ->check(cli::WholeNumber(0, 0x7FFFFFFE));
  app.add_option("--foreign-jobs", config.foreignJobs,
                 "start with N jobs of another client (user \"another-client\", ids from "
                 "--first-job-id, no spool files), made again at each SIGUSR1 restart (default 0)")
      ->check(cli::WholeNumber(0, 1000));
  app.add_option("--busy-logins", config.busyLogins,
                 "answer the first N logins with the right password with burn right 5 "
                 "(server busy) instead of the user's own (default 0)")
      ->check(cli::WholeNumber(0, 1000000));
  app.add_option("--spool", config.spool,
                 "keep uploads in this folder, made if missing (default: hash only)");
  app.add_option("--max-upload-bytes", config.maxUploadBytes,
                 "largest body accepted; larger ones get 413 (default 8 GiB)")
      ->check(cli::WholeNumber(0, 1LL << 53));
  app.add_option("--io-timeout-ms", config.ioTimeoutMs,
                 "time-out of each receive and send on a connection (default 10000)")
      ->check(cli::WholeNumber(100, 600000));
  app.add_option("--max-connections", config.maxConnections,
                 "connections served at once; more get 503 (default 64)")
      ->check(cli::WholeNumber(1, 1024));

  app.add_option("--status-code", statusCodes, "RES=CODE: answer RES with this status code (200-599)");
  app.add_option("--delay", delays, "RES=MS: wait MS milliseconds before replying to RES");
  app.add_option("--close-after", closes, "RES=N: close the connection after N body bytes of RES");
  app.add_option("--reset-after", resets, "RES=N: reset (RST) the connection after N body bytes of RES");
  app.add_option("--split-reply", splits, "RES=MS: send the reply head of RES in two pieces MS apart");
  app.add_option("--read-rate", rates,
                 "RES=KIB: read the request body of RES at most KIB KiB per second (a slow link)");
  app.add_option("--times", times, "RES=N: the faults of RES hold for its first N requests only");

  // Help goes to standard output; every argument error is one "tavonet-sim: ..." line.
  if (const int code = cli::Parse(app, argc, argv, 2); code >= 0) return code;

  auto fail = [](const std::string& message) {
    std::cerr << "tavonet-sim: " << message << "\n";
    return 2;
  };
  // An address that is no IPv4 address is a bad argument (2), not a socket failure (1).
  for (const auto& [option, address] : {std::pair<const char*, const std::string*>{
                                            "--bind", &config.bindAddress},
                                        {"--discovery-bind", &config.discoveryBind}}) {
    in_addr parsed {};
    if (::inet_pton(AF_INET, address->c_str(), &parsed) != 1) {
      return fail(std::string(option) + ": '" + *address + "' is not an IPv4 address");
    }
  }
  config.discovery = !noDiscovery;
  config.labelPrinter = !noLabelPrinter;
  if (!serverStatus.empty()) {
    char* end = nullptr;
    long long value = std::strtoll(serverStatus.c_str(), &end, 0);
    if (*end != '\0') return fail("bad --server-status " + serverStatus);
    config.serverStatus = value;
  }
  if (!config.labelPrinter) config.serverStatus &= ~std::int64_t{0x800};
  for (const std::string* text : {&config.location, &config.description, &config.version,
                                  &config.discoveryReply, &config.forcedLabelReply}) {
    if (!SafeHeaderText(*text)) return fail("header and reply texts must not hold control characters");
  }
  for (const std::string& name : omitted) {
    bool known = false;
    for (const char* candidate : kOmittable) known = known || name == candidate;
    if (!known) return fail("--omit does not know \"" + name + "\"");
    config.omitted.insert(name);
  }
  for (const std::string& text : userTexts) {
    User user;
    std::string error;
    if (!ParseUserOption(text, user, error)) return fail(error);
    config.users.push_back(user);
  }
  if (!usersFile.empty()) {
    std::vector<User> fromFile;
    std::string error;
    if (!LoadUsersFile(usersFile, fromFile, error)) return fail(error);
    struct stat info {};
    if (::stat(usersFile.c_str(), &info) == 0 && (info.st_mode & 0077) != 0) {
      std::cerr << "tavonet-sim: warning: the users file holds passwords and is readable by "
                   "others; chmod 600 it\n";
    }
    config.users.insert(config.users.end(), fromFile.begin(), fromFile.end());
  }
  struct FaultList {
    std::vector<std::string>* texts;
    int kind;
  };
  for (FaultList list : {FaultList{&statusCodes, 0}, FaultList{&delays, 1}, FaultList{&closes, 2},
                         FaultList{&resets, 3}, FaultList{&splits, 4}, FaultList{&rates, 5},
                         FaultList{&times, 6}}) {
    for (const std::string& text : *list.texts) {
      Resource resource;
      std::int64_t value = 0;
      std::string error;
      if (!ParseFault(text, resource, value, error)) return fail(error);
      ResourceFaults& faults = config.faults[resource];
      switch (list.kind) {
        case 0:
          if (value < 200 || value > 599) return fail("--status-code needs a code from 200 to 599");
          faults.statusCode = static_cast<int>(value);
          break;
        case 1:
          if (value > 600000) return fail("--delay is at most 600000 ms");
          faults.delayMs = static_cast<int>(value);
          break;
        case 2:
          faults.closeAfter = value;
          break;
        case 3:
          faults.resetAfter = value;
          break;
        case 4:
          if (value > 600000) return fail("--split-reply is at most 600000 ms");
          faults.splitMs = static_cast<int>(value);
          break;
        case 5:
          if (value < 1 || value > 1048576) return fail("--read-rate needs 1 to 1048576 KiB per second");
          faults.readKibPerSecond = static_cast<int>(value);
          break;
        default:
          faults.times = value;
          break;
      }
    }
  }
  return -1;
}

}  // namespace tavonet::sim
