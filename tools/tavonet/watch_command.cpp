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
#include "fleet/fleet_watcher.h"
#include "fleet/service_notify.h"
#include "fleet/status_document.h"
#include "statuspage/open_status_page.h"
#include "fleet/watch_config.h"
#include "console.h"
#include "hotfolder/events.h"
#include "hotfolder/folder_layout.h"
#include "hotfolder/name_text.h"
#include "hotfolder/retry_policy.h"
#include "hotfolder/settings.h"
#include "hotfolder/watched_folder.h"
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
  hotfolder::RetryPolicy retry(settings.retryFirst, settings.retryMax);
  for (int attempt = 1;; ++attempt) {
    const hotfolder::Answer answer = server.Connect();
    if (answer.ok()) return;
    if (answer.outcome == hotfolder::Outcome::kLoginRefused ||
        answer.outcome == hotfolder::Outcome::kNoRights) {
      throw ToolError(kExitLogin, answer.why);
    }
    if (answer.outcome == hotfolder::Outcome::kBusy &&
        attempt < PluginBurnServer::kRefusalsBeforePermanent) {
      if (!folder.Sleep(retry.NextWait())) return;
      continue;
    }
    events.Warn("login", answer.why + "; images wait until it answers", {{"server", server.Label()}});
    server.Disconnect();
    return;
  }
}

// Upload progress as a bar on a terminal's standard error; nothing elsewhere (logs keep one
// line per event).
hotfolder::Events::ProgressFunction TerminalProgress(const GlobalOptions& global) {
  if (global.json || ProgressMeter::ModeFor(stderr, global.quiet) != ProgressMeter::Mode::kBar) {
    return nullptr;
  }
  auto meter = std::make_shared<std::unique_ptr<ProgressMeter>>();
  return [meter](const std::string& image, uint64_t sent, uint64_t total, bool finished) {
    if (!*meter) *meter = std::make_unique<ProgressMeter>(Printable(image), total, ProgressMeter::Mode::kBar);
    (*meter)->Update(sent);
    if (finished) {
      (*meter)->Finish();
      meter->reset();
    }
  };
}

constexpr char kWatchFooter[] =
    "DIR holds the incoming images. An image moved into DIR is taken at once; one written in\n"
    "place (or a hard link, or a file there at start-up) once it was closed and has not changed\n"
    "for --settle seconds. Symbolic links are not taken (a line says so).\n"
    "Names starting with \".\" or ending in .part or .tmp are never taken, nor .bmp files, which\n"
    "are labels: NAME.bmp (any case) beside an image of the same base name is its label (drop it\n"
    "first).\n"
    "--label-from: \"beside\" (default), \"none\", or a path in which {name} is the image's base\n"
    "name (relative paths start at DIR).\n"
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
    "\n"
    "Servers: --server is repeatable; --discover adds every server discovery finds (those it no\n"
    "longer lists are drained: no new images, their jobs followed). Each server has up to\n"
    "--jobs-per-server unfinished jobs (uploading or burning): its next upload goes while its\n"
    "earlier job burns, one upload at a time per server, uploads to different servers at once.\n"
    "Images go in arrival order to the server with the fewest unfinished jobs that may burn and\n"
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
    "file if need be), copies, label rule and limits (keys: folder, user, password_file,\n"
    "password_credential, copies, label_from, discover, jobs_per_server, lost_after, interval,\n"
    "retry_first, retry_max, settle, resend_uncertain, and [[server]] tables with address,\n"
    "user, password_file, password_credential). The command line overrides it; --server replaces\n"
    "its servers. password_credential NAME reads $CREDENTIALS_DIRECTORY/NAME (systemd's\n"
    "LoadCredential=). The unit tavonet-watch@SITE.service runs `tavonet watch --config\n"
    "/etc/tavonet/watch-SITE.conf` and reports readiness to systemd.\n"
    "\n"
    "The watcher keeps its status in DIR/.work/.status.json (rewritten every second): --status\n"
    "prints it (the queue, each server's state, the images in flight, the last receipts), with\n"
    "--json as the document itself.\n"
    "SIGINT or SIGTERM stops once the current upload ended; a second one aborts the upload.\n"
    "DIR itself is locked against a second watcher; removing or renaming it stops the watcher\n"
    "(status 2).\n"
    "\n"
    "For tests: TAVONET_WATCH_PACE_MS pauses this many milliseconds after each 64 KiB piece of an\n"
    "image upload.\n";


}  // namespace

CLI::App* AddWatchCommand(CLI::App& app, HotFolderOptions& options) {
  CLI::App* watch = app.add_subcommand(
      "watch", "burn every image dropped into a folder on one server or a fleet, until stopped");
  options.command = watch;
  watch->add_option("DIR", options.dir, "the hot folder (or the config file's folder)");
  watch->add_option("--server", options.servers,
                    "server name, address or HOST[:PORT]; repeatable, one per server");
  watch->add_flag("--discover", options.discover, "also every server discovery finds");
  watch->add_option("--jobs-per-server", options.jobsPerServer,
                    "unfinished jobs (uploading or burning) a server may have at once (default 2)")
      ->check(cli::WholeNumber(1, 64));
  watch->add_option("--lost-after", options.lostAfter,
                    "seconds without an answer before an accepted job is uncertain (default 600)")
      ->check(cli::RealNumber(1.0, 1e7));
  watch->add_option("--config", options.config, "a TOML config file (see below)");
  watch->add_flag("--status", options.status,
                  "print the status of the watcher of DIR and exit (--json: the document)");
  watch->add_option("--copies", options.copies, "number of copies of each image (default 1)")
      ->check(cli::WholeNumber(1, 9999));
  watch->add_option("--label-from", options.labelFrom,
                    "where labels come from: beside, none or a path with {name}");
  watch->add_option("--interval", options.interval, "seconds between status queries (default 1)")
      ->check(cli::RealNumber(0.05, 60.0));
  watch->add_option("--retry-first", options.retryFirst,
                    "seconds to wait after the first temporary failure (default 2)")
      ->check(cli::RealNumber(0.05, 3600.0));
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
                    "every request must carry it");
  watch->footer(kWatchFooter);
  return watch;
}

namespace {

// The command line over the config file.
fleet::FleetOptions Resolve(const GlobalOptions& global, const HotFolderOptions& o) {
  fleet::FleetOptions f;
  f.dir = o.dir;
  for (const std::string& s : o.servers) f.servers.push_back({s, "", ""});
  f.discover = o.discover;
  f.user = global.user;
  f.passwordFile = global.passwordFile;
  f.copies = o.copies;
  f.labelFrom = o.labelFrom;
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
    const fleet::WatchConfig config = fleet::ReadWatchConfig(o.config, credentials ? credentials : "");
    fleet::ApplyConfig(config, [&](const char* option) {
      return o.command != nullptr && o.command->count(option) > 0;
    }, f);
  } catch (const fleet::ConfigError& e) {
    throw ToolError(kExitUsage, Printable(e.what()));
  }
  return f;
}

int PrintStatus(const GlobalOptions& global, const std::string& dir) {
  if (dir.empty()) throw ToolError(kExitUsage, "watch --status needs DIR (or --config with a folder); see 'tavonet watch --help'");
  std::string why;
  const std::optional<nlohmann::json> doc = fleet::ReadStatusFile(dir, &why);
  if (!doc) throw ToolError(kExitUsage, Printable(why));
  if (global.json) {
    std::fprintf(Out(), "%s\n", doc->dump(2, ' ', false, nlohmann::json::error_handler_t::replace).c_str());
  } else {
    std::fputs(fleet::StatusText(*doc, std::chrono::system_clock::now()).c_str(), Out());
  }
  std::fflush(Out());
  return kExitOk;
}

// Discovery's latest round, handed to the fleet every few seconds until stopped.
class DiscoveryFeed {
 public:
  DiscoveryFeed(Session& session, fleet::FleetWatcher& watcher)
      : thread_([this, &session, &watcher] {
          while (!stop_) {
            std::vector<std::string> ids;
            for (const DiscoveredServer& s : session.DiscoverOneRound())
              ids.push_back(s.address + ":" + std::to_string(s.port));
            if (stop_) break;
            watcher.SetDiscovered(ids);
            for (int i = 0; i < 50 && !stop_; ++i)
              std::this_thread::sleep_for(std::chrono::milliseconds(100));
          }
        }) {}
  ~DiscoveryFeed() {
    stop_ = true;
    thread_.join();
  }

 private:
  std::atomic<bool> stop_{false};
  std::thread thread_;
};

}  // namespace

int RunWatch(const GlobalOptions& global, const HotFolderOptions& options) {
  const fleet::FleetOptions f = Resolve(global, options);
  if (options.status) return PrintStatus(global, f.dir);
  if (f.dir.empty()) throw ToolError(kExitUsage, "watch needs DIR (or --config with a folder); see 'tavonet watch --help'");
  if (f.servers.empty() && !f.discover)
    throw ToolError(kExitUsage, "watch needs --server (repeatable) or --discover; see 'tavonet watch --help'");
  for (const fleet::ServerEntry& s : f.servers) Session::RefuseImpossibleServer(s.address);

  // One set of credentials per user and password file, each read once: the fleet's own (which
  // may come from $TAVONET_PASSWORD or a prompt) only when a server needs it.
  std::map<std::pair<std::string, std::string>, std::unique_ptr<Credentials>> logins;
  const auto login = [&](const std::string& user, const std::string& file) -> const Credentials& {
    std::unique_ptr<Credentials>& c = logins[{user, file}];
    if (!c) c = std::make_unique<Credentials>(ReadCredentials(user, file));
    return *c;
  };
  std::map<std::string, const Credentials*> loginOf;
  for (const fleet::ServerEntry& s : f.servers)
    loginOf[s.address] = &login(s.user.empty() ? f.user : s.user,
                                s.passwordFile.empty() ? f.passwordFile : s.passwordFile);
  // Discovered servers log in as the fleet's user.
  const Credentials* fleetLogin = f.discover ? &login(f.user, f.passwordFile) : nullptr;
  const std::string userWords = !f.user.empty() ? f.user
                                : loginOf.empty() ? fleetLogin->UserUtf8()
                                                  : loginOf.begin()->second->UserUtf8();

  hotfolder::Settings settings;
  settings.dir = f.dir;
  settings.server = f.servers.empty() ? "" : f.servers.front().address;
  settings.user = userWords;
  settings.copies = f.copies;
  settings.labelRule = hotfolder::ParseLabelRule(f.labelFrom);
  settings.interval = f.interval;
  settings.retryFirst = f.retryFirst;
  settings.retryMax = std::max(f.retryMax, f.retryFirst);
  settings.settle = f.settle;
  settings.resendUncertain = f.resendUncertain;
  if (const char* pace = std::getenv(kPaceVariable)) settings.paceMs = std::max(0, std::atoi(pace));
  fleet::FleetSettings fleetSettings;
  fleetSettings.jobsPerServer = f.jobsPerServer;
  fleetSettings.lostAfter = f.lostAfter;
  fleetSettings.failover = f.discover;

  // A closed output is a write error the events report once, not a signal that kills.
  ::signal(SIGPIPE, SIG_IGN);
  hotfolder::Events events(Out(), stderr, global.json);
  events.SetPrintable(Printable);
  // One bar for one server: its uploads go one at a time. A fleet uploads to several at once,
  // so it says each upload's start and end only.
  if (f.servers.size() == 1 && !f.discover) events.SetProgress(TerminalProgress(global));
  StopSignals::Install();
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
  Session session(global.library);
  const std::string work = folder->Dir() + "/" + hotfolder::kWorkFolder;
  int seams = 0;
  const fleet::SeamFactory factory = [&](const std::string& id, int) {
    const auto known = loginOf.find(id);
    // A server not listed (discovered, or named by a journal from an earlier run): the fleet's.
    const Credentials& c = known != loginOf.end() ? *known->second : login(f.user, f.passwordFile);
    return std::make_unique<PluginBurnServer>(
        session, id, global.wait, c, work + "/.status-reply-" + std::to_string(++seams) + ".html");
  };
  std::vector<std::string> ids;
  for (const fleet::ServerEntry& s : f.servers) ids.push_back(s.address);
  fleet::StatusBoard board(folder->Dir(), static_cast<long>(::getpid()),
                           std::chrono::system_clock::now());
  fleet::FleetWatcher watcher(settings, fleetSettings, *folder, ids, factory, events, board);
  // The status page reads the board (a copy under its short lock) on a thread of its own.
  std::unique_ptr<statuspage::StatusServer> page;
  if (f.statusHttp.empty() && !f.statusTokenFile.empty())
    throw ToolError(kExitUsage, "--status-token-file needs --status-http ADDRESS:PORT");
  if (!f.statusHttp.empty()) {
    std::string why;
    page = statuspage::OpenStatusPage({f.statusHttp, f.statusTokenFile},
                                      [&board] { return board.Document(); }, &why);
    if (!page) throw ToolError(kExitUsage, Printable(why));
  }
  std::string serverWords;
  for (const std::string& id : ids) serverWords += (serverWords.empty() ? "" : ", ") + Printable(id);
  if (f.discover) serverWords += serverWords.empty() ? "the servers discovery finds" : " and those discovery finds";
  nlohmann::json serverField = ids.size() == 1 ? nlohmann::json(ids.front()) : nlohmann::json(ids);
  events.Say("watching",
             "watching " + Printable(folder->Dir()) + " for " + serverWords + " as " +
                 Printable(userWords),
             {{"dir", hotfolder::NameText(folder->Dir())}, {"server", serverField}, {"user", userWords},
              {"jobs_per_server", f.jobsPerServer}});
  if (page) {
    const std::vector<std::string> lines = statuspage::StatusPageLines(*page);
    events.Say("status-page", lines.front(),
               {{"url", page->PageUrl()}, {"sign_in", page->SignInUrl().empty() ? nlohmann::json()
                                                                               : nlohmann::json(page->SignInUrl())}});
    for (size_t i = 1; i < lines.size(); ++i) events.Say("status-page-sign-in", lines[i]);
  }
  std::optional<DiscoveryFeed> feed;
  if (f.discover) feed.emplace(session, watcher);
  try {
    // One server: refused credentials end the command. A fleet goes on while one server takes
    // its login: that server is tried again with back-off, as one that refuses later is.
    std::optional<ToolError> refused;
    size_t refusals = 0;
    for (const std::string& id : ids) {
      const auto known = loginOf.find(id);
      PluginBurnServer check(session, id, global.wait, *known->second, work + "/.status-reply.html");
      try {
        CheckLoginAtStart(check, settings, *folder, events);
      } catch (const ToolError& e) {
        if (ids.size() == 1 || e.Status() != kExitLogin) throw;
        ++refusals;
        if (!refused) refused = e;
        events.Warn("login", std::string(e.what()) + "; it takes no images until a login succeeds",
                    {{"server", id}});
      }
    }
    if (refusals == ids.size() && refused && !f.discover) throw *refused;
    watcher.Run([&] { fleet::NotifyReady("watching " + folder->Dir()); },
                [](const std::string& summary, bool stopping) {
                  if (stopping) fleet::NotifyStopping();
                  fleet::NotifyStatus(summary);
                });
  } catch (const hotfolder::FolderGone& e) {
    fleet::NotifyStopping();
    throw ToolError(kExitUsage, Printable(e.what()) +
                                    "; stopped (a watcher started on the folder again resumes "
                                    "what its .work/ holds)");
  }
  fleet::NotifyStopping();
  events.Say("stopped", "stopped");
  return kExitOk;
}

}  // namespace tavonet::tool
