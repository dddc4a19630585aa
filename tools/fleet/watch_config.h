// SPDX-License-Identifier: GPL-2.0-or-later
// The config file of a fleet hot folder (`tavonet watch --config FILE`), in TOML:
//
//   folder = "/srv/hot"                 # the hot folder (relative paths start at the file's folder)
//   user = "burner"                     # the user of every server without its own
//   password_file = "/etc/tavonet/watch-site.password"   # its password: the file's first line
//   # password_credential = "password"  # or a credential of the service ($CREDENTIALS_DIRECTORY)
//   copies = 1
//   label_from = "beside"               # "beside", "none" or a path with {name}
//   discover = false                    # every server discovery finds, beside those listed
//   jobs_per_server = 2                 # unfinished jobs a server may have at once
//   lost_after = 600                    # seconds without an answer before a job is uncertain
//   interval = 1.0                      # seconds between job status queries
//   retry_first = 2.0                   # first wait after a temporary failure
//   retry_max = 60.0                    # longest wait
//   settle = 2.0                        # seconds a written file must stay unchanged
//   resend_uncertain = false
//   status_http = "127.0.0.1:8090"      # the status page, as --status-http takes it
//   status_token_file = "status.token"  # its token, as --status-token-file
//   medium = "bd"                       # the capacity a folder's discs are divided by, as
//                                       # --medium takes it; unset: a folder is one disc
//   label_size = "1400x1400"            # labels drawn from artwork: their size in pixels,
//   label_ring = "118:22"               # the printable ring (OUTER:INNER mm), the PDF page
//   label_page = 1
//
//   [label_fields]                      # fixed fields of label templates: {title}, ...
//   title = "Archive 2026"
//
//   [[server]]
//   address = "10.0.0.5:8080"           # as --server takes it
//   user = "alice"                      # optional: this server's own user ...
//   password_file = "alice.password"    # ... and password (file or credential)
//   label_size = "1200x1200"            # ... and the size and ring of its printer's labels
//   label_ring = "116:40"
//
// Unknown keys, wrong types and values out of range are errors naming the file, line and key.
#ifndef TAVONET_TOOLS_FLEET_WATCH_CONFIG_H
#define TAVONET_TOOLS_FLEET_WATCH_CONFIG_H

#include <functional>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

namespace tavonet::fleet {

struct ConfigError : std::runtime_error {
  explicit ConfigError(const std::string& why) : std::runtime_error(why) {}
};

// One server of the fleet. user, passwordFile, labelSize and labelRing "" take the fleet's own.
struct ServerEntry {
  std::string address;
  std::string user;
  std::string passwordFile;
  std::string labelSize;  // WIDTHxHEIGHT of its labels
  std::string labelRing;  // OUTER:INNER in millimetres
};

// What a config file set; each value absent when the file does not set it.
struct WatchConfig {
  std::optional<std::string> folder;
  std::optional<std::string> user;
  std::optional<std::string> passwordFile;  // password_file, or password_credential resolved
  std::optional<int> copies;
  std::optional<std::string> labelFrom;
  std::optional<bool> discover;
  std::optional<int> jobsPerServer;
  std::optional<double> lostAfter;
  std::optional<double> interval;
  std::optional<double> retryFirst;
  std::optional<double> retryMax;
  std::optional<double> settle;
  std::optional<bool> resendUncertain;
  std::optional<std::string> statusHttp;
  std::optional<std::string> statusTokenFile;
  std::optional<std::string> medium;
  std::optional<std::string> labelSize;
  std::optional<std::string> labelRing;
  std::optional<int> labelPage;
  std::vector<std::string> labelFields;  // [label_fields], each as NAME=VALUE
  std::vector<ServerEntry> servers;
};

// Parses text (named sourceName in messages). Relative paths of folder and password_file start
// at baseDir; a password_credential NAME becomes credentialsDir/NAME ($CREDENTIALS_DIRECTORY of
// a systemd service; "" makes a credential an error). Throws ConfigError
// ("FILE:LINE:COLUMN: why").
WatchConfig ParseWatchConfig(std::string_view text, const std::string& sourceName,
                             const std::string& baseDir, const std::string& credentialsDir);
// Reads and parses the file at path (baseDir: its folder). Throws ConfigError.
WatchConfig ReadWatchConfig(const std::string& path, const std::string& credentialsDir);

// Every setting of a fleet hot folder, as the command line and the config file give them.
struct FleetOptions {
  std::string dir;
  std::vector<ServerEntry> servers;  // --server, repeatable
  bool discover = false;             // --discover
  std::string user;                  // --user
  std::string passwordFile;          // --password-file
  int copies = 1;
  std::string labelFrom;             // "" = beside
  int jobsPerServer = 2;
  double lostAfter = 600.0;
  double interval = 1.0;
  double retryFirst = 2.0;
  double retryMax = 60.0;
  double settle = 2.0;
  bool resendUncertain = false;
  std::string statusHttp;            // --status-http ADDRESS:PORT; "" for no status page
  std::string statusTokenFile;       // --status-token-file
  std::string medium;                // --medium; "" for none (a folder is one disc)
  std::string labelSize;             // --label-size; "" for the default
  std::string labelRing;             // --label-ring; "" for none
  int labelPage = 0;                 // --label-page; 0 for the first
  std::vector<std::string> labelFields;  // NAME=VALUE: [label_fields], then --field (a later
                                         // one wins)
};

// Fills options from config where the command line gave nothing: given("--copies") says whether
// an option was given. Servers given with --server replace the file's list; one that the file
// lists too keeps the file's user, password, label size and ring for it. The file's label
// fields come before those of --field.
void ApplyConfig(const WatchConfig& config, const std::function<bool(const char* option)>& given,
                 FleetOptions& options);

}  // namespace tavonet::fleet

#endif  // TAVONET_TOOLS_FLEET_WATCH_CONFIG_H
