// The watch command: its options, and the hot folder library wired to the plug-in (the server
// seam), the folder and the output.
#include "watch_command.h"

#include <CLI/CLI.hpp>

#include <signal.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "cli_messages.h"
#include "console.h"
#include "hotfolder/events.h"
#include "hotfolder/folder_layout.h"
#include "hotfolder/settings.h"
#include "hotfolder/watched_folder.h"
#include "hotfolder/watcher.h"
#include "interrupt.h"
#include "session.h"
#include "text.h"
#include "tool_error.h"
#include "watch_server.h"

namespace tavonet::tool {
namespace {

// Pause after each 64 KiB piece of an image upload, so that tests can stop the watcher mid-way.
constexpr char kPaceVariable[] = "TAVONET_WATCH_PACE_MS";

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
    "sight); look at the server before dropping it again. Once every byte of an image was sent it\n"
    "is never sent again by itself (--resend-uncertain sends it again when the answer was lost).\n"
    "One job at a time: its status is followed to its end before the next image is taken. A\n"
    "restart finishes each image in .work/ from its journal: a job the server accepted is\n"
    "followed, not uploaded again.\n"
    "An unreachable server, a busy one or a failed status query is retried after --retry-first\n"
    "seconds, the wait doubling up to --retry-max; a refused login or image ends it in failed/.\n"
    "SIGINT or SIGTERM stops once the current upload ended; a second one aborts the upload.\n"
    "DIR itself is locked against a second watcher; removing or renaming it stops the watcher.\n"
    "\n"
    "For tests: TAVONET_WATCH_PACE_MS pauses this many milliseconds after each 64 KiB piece of an\n"
    "image upload.\n";


}  // namespace

CLI::App* AddWatchCommand(CLI::App& app, HotFolderOptions& options) {
  CLI::App* watch = app.add_subcommand(
      "watch", "burn every image dropped into a folder, one job at a time, until stopped");
  watch->add_option("DIR", options.dir, "the hot folder")->required();
  watch->add_option("--server", options.server, "server name, address or HOST[:PORT]")->required();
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
  watch->footer(kWatchFooter);
  return watch;
}

int RunWatch(const GlobalOptions& global, const HotFolderOptions& options) {
  Session::RefuseImpossibleServer(options.server);
  Credentials credentials = ReadCredentials(global.user, global.passwordFile);

  hotfolder::Settings settings;
  settings.dir = options.dir;
  settings.server = options.server;
  settings.user = credentials.UserUtf8();
  settings.copies = options.copies;
  settings.labelRule = hotfolder::ParseLabelRule(options.labelFrom);
  settings.interval = options.interval;
  settings.retryFirst = options.retryFirst;
  settings.retryMax = std::max(options.retryMax, options.retryFirst);
  settings.settle = options.settle;
  settings.resendUncertain = options.resendUncertain;
  if (const char* pace = std::getenv(kPaceVariable)) settings.paceMs = std::max(0, std::atoi(pace));

  // A closed output is a write error the events report once, not a signal that kills.
  ::signal(SIGPIPE, SIG_IGN);
  hotfolder::Events events(Out(), stderr, global.json);
  events.SetPrintable(Printable);
  StopSignals::Install();
  std::optional<hotfolder::WatchedFolder> folder;
  try {
    folder.emplace(options.dir, options.settle,
                   hotfolder::StopSource{[] { return StopSignals::Count(); }, StopSignals::WakeFd()},
                   [&](const std::string& name, const std::string& why) {
                     events.Warn("refused", Printable(name) + ": " + why, {{"image", name}});
                   });
  } catch (const hotfolder::FolderError& e) {
    throw ToolError(kExitUsage, Printable(e.what()));
  }
  Session session(global.library);
  PluginBurnServer server(session, options.server, global.wait, credentials,
                          folder->Dir() + "/" + hotfolder::kWorkFolder + "/.status-reply.html");
  hotfolder::Watcher watcher(settings, *folder, server, events);
  events.Say("watching",
             "watching " + Printable(folder->Dir()) + " for " + Printable(options.server) + " as " +
                 Printable(credentials.UserUtf8()),
             {{"dir", folder->Dir()}, {"server", options.server}, {"user", credentials.UserUtf8()}});
  try {
    watcher.Run();
  } catch (const hotfolder::FolderGone& e) {
    throw ToolError(kExitUsage, Printable(e.what()) +
                                    "; stopped (a watcher started on the folder again resumes "
                                    "what its .work/ holds)");
  }
  events.Say("stopped", "stopped");
  return kExitOk;
}

}  // namespace tavonet::tool
