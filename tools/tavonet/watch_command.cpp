// SPDX-License-Identifier: GPL-2.0-or-later
// The watch command: its options, and the hot folder library wired to the plug-in (the server
// seam), the folder and the output.
#include "watch_command.h"

#include <CLI/CLI.hpp>

#include <signal.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <map>
#include <memory>
#include <thread>
#include <cstdio>
#include <cstdlib>
#include <optional>
#include <string>

#include "cli_messages.h"
#include "fleet/fleet_dispatcher.h"
#include "fleet/status_publisher.h"
#include "fleet/tracked_server.h"
#include "fleet/service_notify.h"
#include "fleet/status_document.h"
#include "statuspage/open_status_page.h"
#include "fleet/watch_config.h"
#include "console.h"
#include "data_disc.h"
#include "hotfolder/events.h"
#include "hotfolder/folder_layout.h"
#include "hotfolder/name_text.h"
#include "hotfolder/retry_policy.h"
#include "hotfolder/settings.h"
#include "hotfolder/watched_folder.h"
#include "hotfolder/one_server_dispatcher.h"
#include "hotfolder/watcher.h"
#include "interrupt.h"
#include "progress.h"
#include "session.h"
#include "text.h"
#include "tool_error.h"
#include "watch_server.h"

namespace tavonet::tool {
namespace {

// Pause after each 64 KiB piece of an image upload, so that tests can stop the watcher mid-way.
constexpr char kPaceVariable[] = "TAVONET_WATCH_PACE_MS";

// Checks the login once before any image is taken: refused credentials end the command (exit 5,
// ToolError); a reply that may also mean a busy server is asked again a few times first. An
// unreachable or busy server is said, and images wait for it.
void CheckLoginAtStart(PluginBurnServer& server, const hotfolder::Settings& settings,
                       hotfolder::WatchedFolder& folder, hotfolder::Events& events) {
  // The waits between attempts come from the same two settings as the retries during the watch, so
  // --retry-first and --retry-max also shape how long the start can take.
  hotfolder::RetryPolicy retry(settings.retryFirst, settings.retryMax);
  // The loop has no bound of its own; the attempt number counts for busy replies alone. If
  // kRefusalsBeforePermanent were 3, busy replies 1 and 2 would each be followed by a wait, and
  // the third would fall through to the warning below.
  for (int attempt = 1;; ++attempt) {
    const hotfolder::Answer answer = server.Connect();
    if (answer.ok()) return;
    // These two outcomes are final at the first reply. The ToolError carries kExitLogin, the
    // status by which RunWatch tells a refused login from other failures when it has several
    // servers.
    if (answer.outcome == hotfolder::Outcome::kLoginRefused ||
        answer.outcome == hotfolder::Outcome::kNoRights) {
      throw ToolError(kExitLogin, answer.why);
    }
    if (answer.outcome == hotfolder::Outcome::kBusy &&
        attempt < PluginBurnServer::kRefusalsBeforePermanent) {
      // When Sleep returns false the check ends without a verdict: nothing is thrown and nothing
      // is warned, and RunWatch goes on as it does after a login that worked.
      if (!folder.Sleep(retry.NextWait())) return;
      continue;
    }
    // Reached by every outcome that is neither success nor refusal, and by a server still busy at
    // the last attempt. It is a warning and not an error, so the watcher starts even though the
    // server is away.
    events.Warn("login", answer.why + "; images wait until it answers", {{"server", server.Label()}});
    server.Disconnect();
    return;
  }
}

// Upload progress as a bar on a terminal's standard error; nothing elsewhere (logs keep one
// line per event).
hotfolder::Events::ProgressFunction TerminalProgress(const GlobalOptions& global) {
  // A null function stands for no progress display. JSON output gets none even on a terminal, and
  // neither does any mode other than the bar.
  if (global.json || ProgressMeter::ModeFor(stderr, global.quiet) != ProgressMeter::Mode::kBar) {
    return nullptr;
  }
  // std::function needs a callable that can be copied, which a lambda holding a unique_ptr is not.
  // The shared outer pointer solves that and lets each copy of the lambda work on the same meter;
  // the inner pointer is empty between images.
  auto meter = std::make_shared<std::unique_ptr<ProgressMeter>>();
  return [meter](const std::string& image, uint64_t sent, uint64_t total, bool finished) {
    // The first report of an image creates its meter, with that image's name and total. There is a
    // single slot, so reports of two uploads running at once would land in one bar; RunWatch
    // therefore installs this function for a single named server only.
    if (!*meter) *meter = std::make_unique<ProgressMeter>(Printable(image), total, ProgressMeter::Mode::kBar);
    (*meter)->Update(sent);
    // Dropping the finished meter is what makes the next image start a new bar. Without the reset,
    // its bytes would be counted against the name and total of the image before.
    if (finished) {
      (*meter)->Finish();
      meter->reset();
    }
  };
}

}  // namespace

// Plain help text, kept in step by hand: option names, defaults, config keys and exit statuses
// quoted here are defined in AddWatchOptions, in the config reader and in tool_error.h, and
// nothing checks that they agree.
const char kWatchNotes[] =
    "DIR holds the incoming images and folders. An image moved into DIR is taken at once; one\n"
    "written in place (or a hard link, or a file there at start-up) once it was closed and has\n"
    "not changed for --settle seconds. Symbolic links are not taken (a line says so).\n"
    "A folder moved into DIR (or made there) is a data-disc job, taken once nothing in its tree\n"
    "changed for --settle seconds (never while it is empty): made into ISO 9660 images as\n"
    "tavonet image makes them, each uploaded as it is made (no temporary file, each file read\n"
    "once), divided into discs of --medium (cd, dvd, dvd-dl, bd, bd-dl or a SIZE; without one a\n"
    "folder is one disc of whatever size it needs) and dated by SOURCE_DATE_EPOCH when it is set\n"
    "(then each disc's image is the same bytes as tavonet image of the folder). Each disc is one\n"
    "job, in order: the next disc goes once the one before was seen done, so a failed or\n"
    "uncertain disc ends the set (failed/ or uncertain/, the later discs not sent), and the\n"
    "folder is done only when every disc was. A file that changes while its disc is made fails\n"
    "that disc; its upload is cut, so the server keeps nothing.\n"
    "Names starting with \".\" or ending in .part or .tmp are never taken, nor label artwork\n"
    "(.bmp, .png, .jpg, .jpeg, .svg, .pdf): NAME.EXT (any case) beside an image of the base name\n"
    "NAME, or beside a folder named NAME, is its label (drop it first; the first found of the\n"
    "endings in that order). A BMP goes up as it is; PNG, JPEG, SVG and PDF artwork is drawn\n"
    "before the upload at --label-size (default 1400x1400; per server in the config), with\n"
    "--label-ring and --label-page, an SVG template filled with the item's fields: {image},\n"
    "{size}, {copies}, {server}, {date}, {disc}, {discs}, {volume_id} and {files} (a folder's\n"
    "disc), {sha256} (of the bytes sent: the label goes up after them), and --field NAME=VALUE\n"
    "or [label_fields] for {title} and any other. Each disc of a folder gets its own label. A\n"
    "label that cannot be made fails its image or folder before anything is sent.\n"
    "--label-from: \"beside\" (default), \"none\", or a path in which {name} is the image's base\n"
    "name or the folder's name (relative paths start at DIR).\n"
    "\n"
    "Each image moves to DIR/.work/ before its upload, its state kept in a journal there, then to\n"
    "DIR/done/, DIR/failed/ or DIR/uncertain/ with a receipt NAME.json beside it (server, job id,\n"
    "sizes, SHA-256 of the bytes sent, upload time and rate, each job status with its time, the\n"
    "final status; otherwise the reason and result codes). done: the server reported the job\n"
    "done. failed: it was refused or failed; dropping it again burns it again. uncertain: the\n"
    "server may or may not burn it (every byte sent and the answer lost, or the job lost from\n"
    "sight); look on the server for a job of the receipt's image_bytes and image_sha256 sent\n"
    "around its state_at, and drop it again only when there is none. Once every byte of an image\n"
    "was sent it is never sent again by itself (--resend-uncertain sends it again when the answer\n"
    "was lost).\n"
    "A restart finishes each image in .work/ from its journal: a job the server accepted is\n"
    "followed, not uploaded again. The states a journal passes: taken, uploading,\n"
    "sent-awaiting-answer, accepted, label-sent, following; then done, failed or uncertain.\n"
    "Blindness is an outage: a followed job the watcher did not look at for longer than the wait\n"
    "it chose between two status queries plus 5 s (the watcher stopped, the machine suspended;\n"
    "measured on CLOCK_BOOTTIME) ends uncertain, as one whose server could not be reached: the\n"
    "server may have restarted meanwhile and given its id to another job. So does a job a\n"
    "restarted watcher resumes when no watcher looked at it for that long (the heartbeat\n"
    "DIR/.work/.watcher.alive, rewritten every second), or after a reboot.\n"
    "Names are kept byte for byte: journals, receipts and JSON hold a byte that is not UTF-8 as\n"
    "\\xHH and a backslash as \\\\; text lines print such a byte as \\xHH.\n"
    "\n"
    "Servers: --server is repeatable; --discover adds every server discovery finds (those it no\n"
    "longer lists are drained: no new images, their jobs followed). Each server has up to\n"
    "--jobs-per-server unfinished jobs (uploading or burning): its next upload goes while its\n"
    "earlier job burns, one upload at a time per server, uploads to different servers at once.\n"
    "One upload at a time per server: an image waiting for its server's upload slot is queued\n"
    "for it, not uploading. Images go in arrival order to the server with the fewest unfinished\n"
    "jobs that may burn and\n"
    "has room (free disk space at least the image size, when it reports it), the first given on\n"
    "a tie. An unreachable or busy server, or a failed status query, is retried after\n"
    "--retry-first seconds, the wait doubling up to --retry-max; with several servers it is\n"
    "marked down meanwhile and an image not yet wholly sent to it goes to another (so does a\n"
    "refused login). An image the server accepted stays with it: followed when it answers again,\n"
    "uncertain after --lost-after seconds without an answer, never sent elsewhere. With one\n"
    "server a refused login or image ends the image in failed/. Each receipt names its server.\n"
    "The login is checked at start on each server given: refused credentials end the command\n"
    "with status 5 (with several servers only when every one refuses; one that refuses is said\n"
    "and tried again with back-off while the others burn).\n"
    "\n"
    "--config FILE: a TOML file with the folder, servers (each with its own user and password\n"
    "file if need be), copies, label rule, limits and status page (keys: folder, user,\n"
    "password_file, password_credential, copies, label_from, discover, jobs_per_server,\n"
    "lost_after, interval, retry_first, retry_max, settle, resend_uncertain, medium,\n"
    "label_size, label_ring, label_page, status_http, status_token_file, a [label_fields] table\n"
    "of NAME = \"VALUE\", and [[server]] tables with address, user, password_file,\n"
    "password_credential, label_size, label_ring). The command line overrides it; --server\n"
    "replaces its servers. password_credential NAME reads $CREDENTIALS_DIRECTORY/NAME (systemd's\n"
    "LoadCredential=). With --config the watcher runs as a fleet even of one server, and SIGHUP\n"
    "(systemctl reload) reads the file again: servers added are used, servers removed drained\n"
    "(their jobs followed), copies, label rule and limits apply to images not yet taken; a file\n"
    "that does not read is refused with its line and the one before kept. Without --config\n"
    "SIGHUP is said and changes nothing. The unit tavonet-watch@SITE.service runs `tavonet watch\n"
    "--config /etc/tavonet/watch-SITE.conf`, reports readiness to systemd, reloads on\n"
    "systemctl reload and does not restart after exit status 2, 3, 5 or 6, which cannot heal by\n"
    "themselves.\n"
    "\n"
    "The watcher keeps its status in DIR/.work/.status.json (rewritten every second): --status\n"
    "prints it (the queue, each server's state, the images in flight, the last receipts), with\n"
    "--json as the document itself.\n"
    "SIGINT or SIGTERM stops once the current upload ended; a second one aborts the upload.\n"
    "DIR itself is locked against a second watcher; removing or renaming it stops the watcher\n"
    "(status 2).\n"
    "Exit status: 0 after SIGINT or SIGTERM; 2 a wrong option or config file, or DIR removed;\n"
    "3 no plug-in; 5 refused credentials (with several servers: every one); 6 no password;\n"
    "130 SIGINT, SIGTERM or SIGHUP at the password prompt.\n"
    "\n"
    "For tests: TAVONET_WATCH_PACE_MS pauses this many milliseconds after each 64 KiB piece of an\n"
    "image upload.\n";

void AddWatchOptions(CLI::App& command, HotFolderOptions& options) {
  CLI::App* watch = &command;
  // Kept so that Resolve can later ask which options were really typed. The CLI::App must
  // therefore outlive the options, which hold only a pointer to it.
  options.command = watch;
  watch->add_option("DIR", options.dir, "the hot folder (or the config file's folder)")
      ->type_name("DIR");
  // CLI11 stores a reference to each bound field and writes to it while parsing, so the options
  // object must stay in place until parsing is over.
  watch->add_option("--server", options.servers,
                    "server name, address or HOST[:PORT]; repeatable, one per server");
  watch->add_flag("--discover", options.discover, "also every server discovery finds");
  // The range check belongs to command line parsing. A value from a config file does not pass
  // through it; it arrives later, through ApplyConfig in Resolve.
  watch->add_option("--jobs-per-server", options.jobsPerServer,
                    "unfinished jobs (uploading or burning) a server may have at once (default 2)")
      ->check(cli::WholeNumber(1, 64));
  watch->add_option("--lost-after", options.lostAfter,
                    "seconds without an answer before an accepted job is uncertain (default 600)")
      ->check(cli::RealNumber(1.0, 1e7));
  watch->add_option("--config", options.config, "a TOML config file (see below)")
      ->type_name("FILE");
  watch->add_flag("--status", options.status,
                  "print the status of the watcher of DIR and exit (--json: the document)");
  watch->add_option("--copies", options.copies, "number of copies of each image (default 1)")
      ->check(cli::WholeNumber(1, 9999));
  watch->add_option("--label-from", options.labelFrom,
                    "where labels come from: beside, none or a path with {name}");
  watch->add_option("--medium", options.medium,
                    "capacity of each disc a folder is divided into: cd, dvd, dvd-dl, bd, bd-dl "
                    "or a SIZE (700M, 25G); default: one disc")
      ->type_name("MEDIUM");
  watch->add_option("--interval", options.interval, "seconds between status queries (default 1)")
      ->check(cli::RealNumber(0.05, 60.0));
  watch->add_option("--retry-first", options.retryFirst,
                    "seconds to wait after the first temporary failure (default 2)")
      ->check(cli::RealNumber(0.05, 3600.0));
  // Nothing here compares this with --retry-first; SettingsOf does that once the command line and
  // the config file have been merged.
  watch->add_option("--retry-max", options.retryMax,
                    "longest wait between two attempts (default 60)")
      ->check(cli::RealNumber(0.05, 86400.0));
  watch->add_option("--settle", options.settle,
                    "seconds a file written in place must stay unchanged before it is taken "
                    "(default 2)")
      ->check(cli::RealNumber(0.0, 3600.0));
  watch->add_flag("--resend-uncertain", options.resendUncertain,
                  "upload again an image whose answer was lost after every byte was sent (the "
                  "server may burn it twice)");
  watch->add_option("--status-http", options.statusHttp,
                    "serve a status page, /status.json and /metrics on ADDRESS:PORT (a bare PORT: "
                    "127.0.0.1); an address other than loopback needs --status-token-file");
  watch->add_option("--status-token-file", options.statusTokenFile,
                    "the status page's token (the file's first line, 16 characters or more): "
                    "every request must carry it")
      ->type_name("FILE");
}

namespace {

// The command line over the config file.
fleet::FleetOptions Resolve(const GlobalOptions& global, const HotFolderOptions& o) {
  // Every field is first filled from the command line, defaults included, and the config file is
  // then laid over the ones that were not typed. The reload calls this again with the same
  // options, so what was typed at the start keeps its precedence for the whole run.
  fleet::FleetOptions f;
  f.dir = o.dir;
  // Only the address is known from --server. Logins and SettingsOf read an empty field of an entry
  // as "use the common value", so these servers share the fleet's login and label look.
  for (const std::string& s : o.servers) f.servers.push_back({s, "", "", "", ""});
  f.discover = o.discover;
  f.user = global.user;
  f.passwordFile = global.passwordFile;
  f.copies = o.copies;
  f.labelFrom = o.labelFrom;
  f.medium = o.medium;
  f.labelSize = o.label.size;
  f.labelRing = o.label.ring;
  f.labelPage = o.label.page;
  f.labelFields = o.label.fields;
  f.jobsPerServer = o.jobsPerServer;
  f.lostAfter = o.lostAfter;
  f.interval = o.interval;
  f.retryFirst = o.retryFirst;
  f.retryMax = o.retryMax;
  f.settle = o.settle;
  f.resendUncertain = o.resendUncertain;
  f.statusHttp = o.statusHttp;
  f.statusTokenFile = o.statusTokenFile;
  if (o.config.empty()) return f;
  const char* credentials = std::getenv("CREDENTIALS_DIRECTORY");
  try {
    // The variable is unset outside a service that has credentials, and a std::string must not be
    // built from a null pointer, hence the empty string in its place.
    const fleet::WatchConfig config = fleet::ReadWatchConfig(o.config, credentials ? credentials : "");
    fleet::ApplyConfig(config, [&](const char* option) {
      // What counts is that an option was typed, not its value: with --copies 1 on the command
      // line and copies = 3 in the file, count is 1 and the typed 1 is kept, although it equals
      // the default. Without a command pointer, nothing counts as typed.
      return o.command != nullptr && o.command->count(option) > 0;
    }, f);
  } catch (const fleet::ConfigError& e) {
    // Turning ConfigError into ToolError gives both callers one type to deal with: at the start it
    // ends the command with status 2, on a reload the Reloader catches it and keeps the old
    // configuration.
    throw ToolError(kExitUsage, Printable(e.what()));
  }
  return f;
}

// Prints the document that the watcher of the folder publishes. RunWatch calls it before it asks
// for servers, reads a login, takes the folder or makes a Session, so it can be used while a
// watcher is running there.
int PrintStatus(const GlobalOptions& global, const std::string& dir) {
  if (dir.empty()) throw ToolError(kExitUsage, "watch --status needs DIR (or --config with a folder); see 'tavonet watch --help'");
  std::string why;
  // An empty result covers every reason the document could not be had, with the words for it in
  // why; the command then ends with status 2.
  const std::optional<nlohmann::json> doc = fleet::ReadStatusFile(dir, &why);
  if (!doc) throw ToolError(kExitUsage, Printable(why));
  if (global.json) {
    PrintJson(*doc);
  } else {
    std::fputs(fleet::StatusText(*doc, std::chrono::system_clock::now()).c_str(), Out());
  }
  std::fflush(Out());
  return kExitOk;
}

// Discovery's latest round, handed to the fleet every few seconds until stopped.
class DiscoveryFeed {
 public:
  // Starts the thread straight from the initializer list. The lambda keeps references to the
  // session and the fleet, so both must outlive this object; RunWatch ensures it by declaring them
  // earlier.
  DiscoveryFeed(Session& session, fleet::FleetDispatcher& fleet)
      : thread_([this, &session, &fleet] {
          while (!stop_) {
            // Ids are built as ADDRESS:PORT. The seam factory in RunWatch looks them up in
            // loginOf, and an id that is not found there logs in as the fleet's user.
            std::vector<std::string> ids;
            for (const DiscoveredServer& s : session.DiscoverOneRound())
              ids.push_back(s.address + ":" + std::to_string(s.port));
            // A round can take a while, so the flag is looked at again before the fleet is called:
            // once the destructor has set it, a late round is dropped.
            if (stop_) break;
            // The fleet gets the complete list of the round and not a difference, which is how it
            // can notice servers that are no longer there.
            fleet.SetDiscovered(ids);
            // The pause between rounds is 50 times 100 ms, about 5 seconds, cut into pieces so
            // that a stop is noticed within about a tenth of a second instead of after the full
            // pause.
            for (int i = 0; i < 50 && !stop_; ++i)
              std::this_thread::sleep_for(std::chrono::milliseconds(100));
          }
        }) {}
  ~DiscoveryFeed() {
    // The flag has to be set before the join, or the loop would never end. The join still waits
    // for a discovery round under way, so destruction can take as long as one round.
    stop_ = true;
    thread_.join();
  }

 private:
  // Must stay declared before thread_: members are initialized in the order of their declaration,
  // and the new thread reads this flag at once.
  std::atomic<bool> stop_{false};
  std::thread thread_;
};

// One set of credentials per user and password file, each read once: the fleet's own (which may
// come from $TAVONET_PASSWORD or a prompt) only when a server needs it.
class Logins {
 public:
  // The reference stays good for the life of this object: entries are never erased, and each
  // Credentials sits in its own allocation, so adding logins moves none of them. The pointers in
  // RunWatch's loginOf depend on that.
  const Credentials& For(const std::string& user, const std::string& file) {
    std::unique_ptr<Credentials>& c = logins_[{user, file}];
    // The slot exists before the credentials are read, so a null pointer means not read yet. If
    // ReadCredentials throws, the slot stays null and the next call for this pair tries again, for
    // example on a later reload once the password file was put right.
    if (!c) c = std::make_unique<Credentials>(ReadCredentials(user, file));
    return *c;
  }
  // Looks for the key alone and never reads credentials, so the Reloader can ask without the risk
  // of opening a password prompt.
  bool Has(const std::string& user, const std::string& file) const {
    return logins_.count({user, file}) != 0;
  }
  // The login of server s of f: its own user and password file, else the fleet's.
  const Credentials& Of(const fleet::FleetOptions& f, const fleet::ServerEntry& s) {
    return For(UserOf(f, s), FileOf(f, s));
  }
  // User and password file fall back independently. With a fleet user ops and file A, a server
  // that names only the user lab gets the pair lab and A, which is a login of its own in the map.
  static std::string UserOf(const fleet::FleetOptions& f, const fleet::ServerEntry& s) {
    return s.user.empty() ? f.user : s.user;
  }
  static std::string FileOf(const fleet::FleetOptions& f, const fleet::ServerEntry& s) {
    return s.passwordFile.empty() ? f.passwordFile : s.passwordFile;
  }

 private:
  std::map<std::pair<std::string, std::string>, std::unique_ptr<Credentials>> logins_;
};

// The settings of the hot folder from the command line and config file. Throws ToolError
// (kExitUsage) for a medium, label setting or SOURCE_DATE_EPOCH that is not one.
hotfolder::Settings SettingsOf(const fleet::FleetOptions& f, const std::string& userWords) {
  hotfolder::Settings settings;
  DiscOptions disc;
  disc.medium = f.medium;
  // The medium goes through ImageOptionsFrom, which yields the disc capacity and the image date
  // together; a medium it cannot use surfaces here, before the folder is touched at the start or
  // anything is changed by a reload.
  const discimage::ImageOptions images = ImageOptionsFrom(disc);
  settings.medium = f.medium;
  settings.discBytes = images.discBytes;
  settings.imageDate = images.date;
  // Has to be set before the loop below, which passes it on as the look that a server's own size
  // and ring are laid over.
  settings.labelLook = LabelLookOf(f.labelSize, f.labelRing, f.labelPage);
  for (const fleet::ServerEntry& s : f.servers) {
    // A server with neither setting gets no entry in labelLookOf, so the map holds only the
    // exceptions to the common look.
    if (s.labelSize.empty() && s.labelRing.empty()) continue;
    settings.labelLookOf[s.address] = LabelLookOf(s.labelSize, s.labelRing, 0, settings.labelLook);
  }
  settings.labelFields = ParseFieldOptions(f.labelFields);
  settings.dir = f.dir;
  // Only the first listed server is named here, and none when the servers come from discovery
  // alone. The full list reaches the dispatcher separately, through IdsOf.
  settings.server = f.servers.empty() ? "" : f.servers.front().address;
  settings.user = userWords;
  settings.copies = f.copies;
  settings.labelRule = hotfolder::ParseLabelRule(f.labelFrom);
  settings.interval = f.interval;
  settings.retryFirst = f.retryFirst;
  // Keeps the longest wait from being shorter than the first one. With --retry-first 100 and the
  // default --retry-max of 60, the limit becomes 100 and not 60.
  settings.retryMax = std::max(f.retryMax, f.retryFirst);
  settings.settle = f.settle;
  settings.resendUncertain = f.resendUncertain;
  // atoi turns text that is no number into 0 and max lifts negative values to 0, so "abc" and "-5"
  // both mean no pause while "20" means 20 ms. When the variable is unset the field keeps its
  // default.
  if (const char* pace = std::getenv(kPaceVariable)) settings.paceMs = std::max(0, std::atoi(pace));
  return settings;
}

fleet::FleetSettings FleetSettingsOf(const fleet::FleetOptions& f, bool fromConfig) {
  // Failover is derived from where the servers come from and not from how many there are now, so a
  // config file that lists one server turns it on as well. A reload passes fromConfig as true, so
  // it stays on.
  fleet::FleetSettings fleetSettings;
  fleetSettings.jobsPerServer = f.jobsPerServer;
  fleetSettings.lostAfter = f.lostAfter;
  // Servers come and go with discovery and with reloads of a config file.
  fleetSettings.failover = f.discover || fromConfig;
  return fleetSettings;
}

// Keeps the order in which the servers were given, which decides ties between equally loaded
// servers. The addresses double as the ids that loginOf, the dispatchers and the login check use.
std::vector<std::string> IdsOf(const fleet::FleetOptions& f) {
  std::vector<std::string> ids;
  for (const fleet::ServerEntry& s : f.servers) ids.push_back(s.address);
  return ids;
}

// The config file read again (SIGHUP), applied to what may change while the folder is watched:
// the servers (new ones get their login, removed ones are drained), copies, label rule, limits
// and waits, for images not yet taken. A file that no longer reads, a changed folder or a new
// server without a readable password file keeps the configuration as it was, said why.
class Reloader {
 public:
  // userWords: the user the settings name (receipts' "user"), as at start.
  Reloader(const GlobalOptions& global, const HotFolderOptions& options, fleet::FleetOptions& f,
           Logins& logins, std::map<std::string, const Credentials*>& loginOf,
           hotfolder::Events& events, std::string userWords)
      : global_(global), options_(options), f_(f), logins_(logins), loginOf_(loginOf),
        events_(events), userWords_(std::move(userWords)) {}

  // Whether the new configuration was taken; *next holds it then, and *settings (set only then)
  // the hot folder's settings from it.
  bool Read(fleet::FleetOptions* next, hotfolder::Settings* settings) {
    // The result is written into *next before any check is made, so after a refusal *next holds a
    // configuration that was not accepted and the caller must not use it.
    try {
      *next = Resolve(global_, options_);
    } catch (const ToolError& e) {
      return Refuse(e.what());
    }
    // The comparison is of the text as configured. The folder object, its lock and the journals
    // under .work/ were set up for the old one, and nothing in a reload could move them.
    if (next->dir != f_.dir)
      return Refuse("the folder cannot change while it is watched (" + Printable(f_.dir) + " to " +
                    Printable(next->dir) + "); restart to watch another");
    if (next->servers.empty() && !next->discover) return Refuse("it lists no server");
    for (const fleet::ServerEntry& s : next->servers) {
      try {
        // Each address is checked, even one already known, so that an impossible one refuses the
        // whole file before the dispatcher hears of it.
        Session::RefuseImpossibleServer(s.address);
        // A server that already has a login keeps it, whatever the file now says; a changed user
        // or password file is only reported further down. This also avoids reading its password
        // again.
        if (loginOf_.count(s.address) != 0) continue;
        const std::string user = Logins::UserOf(*next, s), file = Logins::FileOf(*next, s);
        // A reload cannot ask for a password: a new login needs its password file.
        if (file.empty() && !logins_.Has(user, file))
          return Refuse(Printable(s.address) + " needs a password file (a reload cannot ask for one)");
        // The seam factory holds a reference to this same map, so the login has to be entered
        // before RunWatch calls Reconfigure, or the new server's connections would use the fleet's
        // login.
        loginOf_[s.address] = &logins_.For(user, file);
      } catch (const ToolError& e) {
        return Refuse(e.what());
      }
    }
    // A setting reported through this helper does not stop the reload; the rest of the file is
    // still applied.
    const auto later = [&](bool changed, const char* what) {
      if (changed)
        events_.Warn("reload", std::string(what) + " changes at a restart, not by a reload");
    };
    later(next->statusHttp != f_.statusHttp || next->statusTokenFile != f_.statusTokenFile,
          "the status page");
    later(next->discover != f_.discover, "discover");
    for (const fleet::ServerEntry& s : next->servers)
      for (const fleet::ServerEntry& old : f_.servers)
        later(s.address == old.address && (s.user != old.user || s.passwordFile != old.passwordFile),
              ("the login of " + Printable(s.address)).c_str());
    // The values in force are put back because RunWatch copies *next over its own options
    // afterwards. They go on describing what is really running, and a later reload of the same
    // file compares with them and gives the warning again.
    next->statusHttp = f_.statusHttp;
    next->statusTokenFile = f_.statusTokenFile;
    next->discover = f_.discover;
    // Last step that can refuse. *settings is assigned only when SettingsOf returns, so a bad
    // medium or label setting leaves the caller's settings as they were.
    try {
      *settings = SettingsOf(*next, userWords_);
    } catch (const ToolError& e) {
      return Refuse(e.what());
    }
    return true;
  }

 private:
  // Returns false in every case, so that a check in Read can report its reason and leave in one
  // statement.
  bool Refuse(const std::string& why) {
    events_.Warn("reload", "the configuration was not reloaded: " + why +
                               "; the one read before stays in force");
    return false;
  }

  const GlobalOptions& global_;
  const HotFolderOptions& options_;
  // Refers to RunWatch's own options, which are replaced after each accepted reload; Read thus
  // compares with the last accepted configuration and not with the one from the start.
  fleet::FleetOptions& f_;
  Logins& logins_;
  std::map<std::string, const Credentials*>& loginOf_;
  hotfolder::Events& events_;
  const std::string userWords_;
};

}  // namespace

// Everything is set up in order of dependence: options, logins, folder, plug-in session,
// dispatcher, status page, discovery, login check, then the watcher's loop. Locals are destroyed
// in the reverse order, and several hold references to earlier ones, so moving a declaration can
// leave a thread or callback with a dead object.
int RunWatch(const GlobalOptions& global, const HotFolderOptions& options) {
  fleet::FleetOptions f = Resolve(global, options);
  // Comes before the checks below because asking for the status needs a folder but no server.
  if (options.status) return PrintStatus(global, f.dir);
  if (f.dir.empty()) throw ToolError(kExitUsage, "watch needs DIR (or --config with a folder); see 'tavonet watch --help'");
  if (f.servers.empty() && !f.discover)
    throw ToolError(kExitUsage, "watch needs --server (repeatable) or --discover; see 'tavonet watch --help'");
  // Done before any credentials are read, so that nobody is asked for a password for an address
  // that cannot work.
  for (const fleet::ServerEntry& s : f.servers) Session::RefuseImpossibleServer(s.address);

  Logins logins;
  std::map<std::string, const Credentials*> loginOf;
  // Holds pointers into logins, which is declared first and so outlives them. Should an address be
  // listed twice, the later entry's login replaces the earlier one.
  for (const fleet::ServerEntry& s : f.servers) loginOf[s.address] = &logins.Of(f, s);
  // Discovered servers log in as the fleet's user.
  const Credentials* fleetLogin = f.discover ? &logins.For(f.user, f.passwordFile) : nullptr;
  // Without a configured user the name is taken from the credentials. If loginOf is empty, the
  // check above guarantees discovery, so fleetLogin is not null. The map is sorted by address, so
  // begin() is the first in that order and not necessarily the first server given.
  const std::string userWords = !f.user.empty() ? f.user
                                : loginOf.empty() ? fleetLogin->UserUtf8()
                                                  : loginOf.begin()->second->UserUtf8();
  const bool fromConfig = !options.config.empty();
  // One server named on the command line (no config file, no discovery).
  const bool oneServerNamed = f.servers.size() == 1 && !f.discover && !fromConfig;
  // Not const, because an accepted reload overwrites it in place. It is built before the folder is
  // opened, so wrong settings end the command without touching DIR.
  hotfolder::Settings settings = SettingsOf(f, userWords);
  const fleet::FleetSettings fleetSettings = FleetSettingsOf(f, fromConfig);

  // A closed output is a write error the events report once, not a signal that kills.
  ::signal(SIGPIPE, SIG_IGN);
  hotfolder::Events events(Out(), stderr, global.json);
  events.SetPrintable(Printable);
  // One bar for one server: its uploads go one at a time. A fleet uploads to several at once,
  // so it says each upload's start and end only.
  if (oneServerNamed) events.SetProgress(TerminalProgress(global));
  // Comes after the logins were read: a signal at the password prompt ends the command with status
  // 130, whereas from here on it is counted as a request to stop, and the exit status is 0.
  StopSignals::Install();
  // An optional, so that the constructor can run inside the try block while the folder itself
  // lives on to the end of the function.
  std::optional<hotfolder::WatchedFolder> folder;
  try {
    folder.emplace(f.dir, f.settle,
                   hotfolder::StopSource{[] { return StopSignals::Count(); }, StopSignals::WakeFd()},
                   [&](const std::string& name, const std::string& why) {
                     events.Warn("refused", Printable(name) + ": " + why, {{"image", hotfolder::NameText(name)}});
                   });
  } catch (const hotfolder::FolderError& e) {
    throw ToolError(kExitUsage, Printable(e.what()));
  }
  // Made after the folder, so a DIR that cannot be used is reported before any trouble with the
  // plug-in.
  Session session(global.library);
  const std::string work = folder->Dir() + "/" + hotfolder::kWorkFolder;
  int seams = 0;
  const hotfolder::SeamFactory plugin = [&](const std::string& id, int) {
    // Looked up at each call and not once beforehand, since a reload may have added servers to the
    // map.
    const auto known = loginOf.find(id);
    // A server not listed (discovered, or named by a journal from an earlier run): the fleet's.
    const Credentials& c = known != loginOf.end() ? *known->second : logins.For(f.user, f.passwordFile);
    // Each connection gets a reply file of its own, numbered from 1, since several can exist at
    // once, also to the same server. The counter, the session and the logins are captured by
    // reference, so the factory must not be used after RunWatch returns.
    return std::make_unique<PluginBurnServer>(
        session, id, global.wait, c, work + "/.status-reply-" + std::to_string(++seams) + ".html");
  };
  const std::vector<std::string> ids = IdsOf(f);
  fleet::StatusBoard board(folder->Dir(), static_cast<long>(::getpid()),
                           std::chrono::system_clock::now());
  // One server named on the command line goes through the one-server dispatcher; several, a
  // config file (whose servers a reload may change) or discovery through the fleet's.
  std::unique_ptr<fleet::FleetDispatcher> fleetDispatcher;
  std::unique_ptr<hotfolder::OneServerDispatcher> oneServer;
  fleet::ServerBook oneServerBook;
  fleet::TrackingRules oneServerRules;
  // The fleet's dispatcher receives the same limit through FleetSettings; the one-server path has
  // to be given it here.
  oneServerRules.lostAfter = f.lostAfter;
  hotfolder::Dispatcher* dispatcher = nullptr;
  fleet::ServerBook* book = &oneServerBook;
  if (oneServerNamed) {
    // The single server is entered in the book before the tracked seams are built on it; the
    // publisher reads this book, just as it reads the fleet's own in the other branch.
    oneServerBook.Add(ids.front(), true, settings.retryFirst, settings.retryMax);
    oneServer = std::make_unique<hotfolder::OneServerDispatcher>(
        settings, f.jobsPerServer, ids.front(),
        fleet::TrackedSeams(plugin, oneServerBook, board, oneServerRules, settings), events, *folder);
    dispatcher = oneServer.get();
  } else {
    // The plain factory is passed here, while the one-server branch wraps it in TrackedSeams with
    // its own book, board and rules; the fleet takes the board directly and brings its own book.
    fleetDispatcher = std::make_unique<fleet::FleetDispatcher>(settings, fleetSettings, *folder, ids,
                                                               plugin, events, board);
    dispatcher = fleetDispatcher.get();
    book = &fleetDispatcher->Book();
  }
  fleet::StatusPublisher publisher(board, *book, folder->Dir(), events);
  // The status page reads the board (a copy under its short lock) on a thread of its own.
  std::unique_ptr<statuspage::StatusServer> page;
  // Checked after the merge of both sources, so the token file may come from the config and the
  // address from the command line, or the other way round.
  if (f.statusHttp.empty() && !f.statusTokenFile.empty())
    throw ToolError(kExitUsage, "--status-token-file needs --status-http ADDRESS:PORT");
  if (!f.statusHttp.empty()) {
    std::string why;
    // The page keeps a reference to the board, which is declared earlier and so outlives it. A
    // null result means the page could not be opened, and the command ends with status 2 instead
    // of watching without the page that was asked for.
    page = statuspage::OpenStatusPage({f.statusHttp, f.statusTokenFile},
                                      [&board] { return board.Document(); }, &why);
    if (!page) throw ToolError(kExitUsage, Printable(why));
  }
  // Declared after the session and the dispatcher, so it is destroyed first and its thread has
  // been joined before either of them goes away. Discovery rules out oneServerNamed, so
  // fleetDispatcher is not null here.
  std::optional<DiscoveryFeed> feed;
  if (f.discover) feed.emplace(session, *fleetDispatcher);
  hotfolder::Watcher watcher(settings, *folder, *dispatcher, events);
  Reloader reloader(global, options, f, logins, loginOf, events, userWords);
  const std::string readyWords = "watching " + folder->Dir();
  try {
    // One server: refused credentials end the command. A fleet goes on while one server takes
    // its login: that server is tried again with back-off, as one that refuses later is.
    std::optional<ToolError> refused;
    size_t refusals = 0;
    for (const std::string& id : ids) {
      const auto known = loginOf.find(id);
      // A short-lived connection used only for the check, gone at the end of each pass. One reply
      // file is enough because the servers are checked one after another. The lookup cannot fail,
      // since every id was entered in loginOf from the same list.
      PluginBurnServer check(session, id, global.wait, *known->second, work + "/.status-reply.html");
      try {
        CheckLoginAtStart(check, settings, *folder, events);
      } catch (const ToolError& e) {
        // With a single server, or for an error that is not about the login, the command ends
        // here; otherwise the refusal is counted and the next server is checked.
        if (ids.size() == 1 || e.Status() != kExitLogin) throw;
        ++refusals;
        if (!refused) refused = e;
        events.Warn("login", std::string(e.what()) + "; it takes no images until a login succeeds",
                    {{"server", id}});
      }
    }
    // With three servers and two refusals the watch goes on; with three, the first refusal is
    // thrown. With no servers listed both counts are 0 and equal, so the test of refused is what
    // keeps an empty optional from being read. Discovery may still find a server that accepts the
    // login, hence the last condition.
    if (refusals == ids.size() && refused && !f.discover) throw *refused;
    // Said once the logins were checked, so that refused credentials end the command first.
    std::string serverWords;
    for (const std::string& id : ids) serverWords += (serverWords.empty() ? "" : ", ") + Printable(id);
    if (f.discover) serverWords += serverWords.empty() ? "the servers discovery finds" : " and those discovery finds";
    // A reader of the JSON gets a string for exactly one server and an array otherwise, an empty
    // one when the servers come from discovery alone.
    nlohmann::json serverField = ids.size() == 1 ? nlohmann::json(ids.front()) : nlohmann::json(ids);
    events.Say("watching",
               "watching " + Printable(folder->Dir()) + " for " + serverWords + " as " +
                   Printable(userWords),
               {{"dir", hotfolder::NameText(folder->Dir())}, {"server", serverField}, {"user", userWords},
                {"jobs_per_server", f.jobsPerServer}});
    if (page) {
      // The first line goes out as the status-page event together with the addresses as fields;
      // the remaining lines follow as sign-in events. The sign_in field is null when the page has
      // no sign-in address.
      const std::vector<std::string> lines = statuspage::StatusPageLines(*page);
      events.Say("status-page", lines.front(),
                 {{"url", page->PageUrl()}, {"sign_in", page->SignInUrl().empty() ? nlohmann::json()
                                                                                 : nlohmann::json(page->SignInUrl())}});
      for (size_t i = 1; i < lines.size(); ++i) events.Say("status-page-sign-in", lines[i]);
    }

    using Steady = std::chrono::steady_clock;
    // lastFile starts at the clock's epoch, so the first tick normally finds the file due at once.
    // lastNote starts at the present, so the first summary for systemd follows after 10 seconds.
    Steady::time_point lastFile{}, lastNote = Steady::now();
    bool changed = false, stopNoted = false;
    // Starts at 0 and not at the current count, so a SIGHUP that arrived during the login checks
    // is still handled by the first tick.
    int reloadsSeen = 0;
    hotfolder::Watcher::Hooks hooks;
    hooks.ready = [&] {
      // Published before readiness is announced, so whoever waits for the service to be up can
      // already read its status.
      publisher.Publish(dispatcher->View(), false, true);  // --status finds a document from now on
      fleet::NotifyReady(readyWords);
    };
    hooks.taken = [&](const hotfolder::JournalEntry&) {
      board.Update([](fleet::StatusSnapshot& s) { ++s.imagesTaken; });
    };
    hooks.ended = [&](const hotfolder::JournalEntry& entry, hotfolder::RunEnd end) {
      publisher.RecordEnd(entry, end);
      // Makes the next suitable tick write the status file early, so that an ended image shows up
      // without the wait of a full second.
      changed = true;
    };
    // The fleet words its own summary; for one server it is put together from the view, for
    // example "3 queued, 1 in flight".
    const auto summary = [&] {
      if (fleetDispatcher) return fleetDispatcher->Summary();
      const hotfolder::DispatchView view = dispatcher->View();
      return std::to_string(view.queue.size()) + " queued, " + std::to_string(view.runs.size()) +
             " in flight";
    };
    // The order within a tick matters: the status is published first, then systemd is told, and
    // the reload comes last because several returns lead out of that part.
    hooks.tick = [&] {
      const Steady::time_point now = Steady::now();
      const bool stopping = folder->StopRequested();
      // Every second, and soon after an image ended.
      const double since = std::chrono::duration<double>(now - lastFile).count();
      // An image that ended 0.3 s after the last write is written at this tick, while without an
      // ending the file waits until 1.0 s. The lower bound of 0.1 s keeps a burst of endings from
      // rewriting it at every tick.
      const bool fileDue = since >= 1.0 || (changed && since >= 0.1);
      publisher.Publish(dispatcher->View(), stopping, fileDue);
      if (fileDue) {
        lastFile = now;
        changed = false;
      }
      // stopNoted limits this to one announcement. After it the ten-second summaries cease as
      // well, since their branch requires that no stop was requested, and the stopping text stays
      // in place.
      if (stopping && !stopNoted) {
        stopNoted = true;
        fleet::NotifyStopping();
        fleet::NotifyStatus("stopping once the uploads under way have ended: " + summary());
      } else if (!stopping && now - lastNote >= std::chrono::seconds(10)) {
        lastNote = now;
        fleet::NotifyStatus(summary());
      }
      // A reload is ignored once a stop was requested. Only a difference in the count matters, so
      // several SIGHUPs between two ticks lead to one reload.
      if (stopping || StopSignals::Reloads() == reloadsSeen) return;
      // Taken before the file is read: a SIGHUP that comes in during the reading raises the count
      // again and causes another reload at the next tick, so the latest edit is not missed.
      reloadsSeen = StopSignals::Reloads();
      // A config file always runs the fleet's dispatcher.
      if (!fromConfig) {
        events.Warn("reload", "SIGHUP: there is no --config file to read again; nothing changes");
        return;
      }
      fleet::NotifyReloading("reloading " + options.config);
      fleet::FleetOptions next;
      // Nothing is applied unless the whole file was accepted. After a refusal next is discarded,
      // and settings still holds the values in force.
      if (reloader.Read(&next, &settings)) {
        watcher.SetSettings(settings);
        folder->SetSettle(next.settle);
        // Never null here: a config file excludes oneServerNamed, even when it lists a single
        // server.
        fleetDispatcher->Reconfigure(IdsOf(next), settings, FleetSettingsOf(next, true));
        // Done last, and needed for the next reload, because the Reloader holds a reference to f
        // and compares the file with it.
        f = next;
        events.Say("reloaded",
                   "reloaded " + Printable(options.config) + ": " + std::to_string(f.servers.size()) +
                       " server(s) listed",
                   {{"config", options.config}, {"servers", IdsOf(f)}});
      }
      // Sent after a refused reload too. systemd regards the service as reloading until it hears
      // READY again, so leaving this out on any path after NotifyReloading would keep the unit in
      // that state.
      fleet::NotifyReady(readyWords);
    };
    // Does not return until the watch is over; from here on all work in this function happens
    // inside the hooks.
    watcher.Run(hooks);
    // Forced to the file regardless of the timer, so that the last document shows the watcher as
    // stopping and includes images that ended since the previous write.
    publisher.Publish(dispatcher->View(), true, true);
  } catch (const hotfolder::FolderGone& e) {
    // The exception skips the lines at the end of the function, so systemd has to be told here.
    // The ToolError then gives status 2, the one the help text names for a folder that was
    // removed.
    fleet::NotifyStopping();
    throw ToolError(kExitUsage, Printable(e.what()) +
                                    "; stopped (a watcher started on the folder again resumes "
                                    "what its .work/ holds)");
  }
  // On a stop by signal a tick may have announced this already; it is repeated for the case in
  // which the loop ended before a tick saw the request.
  fleet::NotifyStopping();
  events.Say("stopped", "stopped");
  return kExitOk;
}

}  // namespace tavonet::tool
