// tavonet: a host for the TavoNET plug-in on the command line. It loads libTavoNET.so with
// dlopen, as a burning application does, and lists, inspects and burns on burn servers.
#include <CLI/CLI.hpp>

#include <cstdio>
#include <exception>
#include <new>
#include <string>

#include "cli_messages.h"
#include "commands.h"
#include "console.h"
#include "failure_report.h"
#include "plugin_library.h"
#include "tool_error.h"
#include "watch_command.h"

namespace cli = tavonet::cli;

namespace {

constexpr char kDescription[] =
    "tavonet: discover burn servers, read their properties, and burn disc images with labels "
    "through the TavoNET plug-in (libTavoNET.so, loaded with dlopen).";

constexpr char kFooter[] =
    "SERVER is HOST:PORT, opened at once without waiting for discovery (HOST a host name or\n"
    "IPv4 address), or a bare name or address: a discovered server of that name or address\n"
    "(waiting up to --wait seconds for discovery), else HOST on port 80. A text with a colon\n"
    "that cannot be HOST:PORT is refused at once, saying what is wrong.\n"
    "\n"
    "Credentials: --user NAME, with the password from --password-file FILE (its first line),\n"
    "else from the environment variable TAVONET_PASSWORD, else asked for on the terminal\n"
    "without echo. A password is never taken from the arguments and never printed.\n"
    "\n"
    "The plug-in is searched as --library, TAVONET_LIBRARY, next to the tool, in the install\n"
    "lib folder, then by the dynamic loader. Creating the plug-in's client starts discovery,\n"
    "which broadcasts on the local network (UDP port 5000) at once, for every command.\n"
    "\n";

// "tavonet VERSION" and the plug-in that would be used: its path, name, version and interface
// version; status 3 when it cannot be loaded.
int PrintVersion() {
  using namespace tavonet::tool;
  std::printf("tavonet %s\n", TAVONET_VERSION);
  std::fflush(stdout);
  try {
    const PluginLibrary library("");
    std::printf("plug-in %s: %s, version 0x%X, interface version %d\n", library.Path().c_str(),
                library.Name().c_str(), static_cast<unsigned>(library.Version()),
                library.InterfaceVersion());
    return kExitOk;
  } catch (const ToolError& e) {
    std::fprintf(stderr, "tavonet: %s\n", e.what());
    return e.Status();
  }
}

// The failure's line on standard error, and under --json its object on standard output.
int Fail(const tavonet::tool::ToolError& error, bool json) {
  using namespace tavonet::tool;
  std::fflush(Out());
  if (json && !error.Reported()) PrintFailureJson(error);
  std::fprintf(stderr, "tavonet: %s\n", error.what());
  return error.Status();
}

}  // namespace

int main(int argc, char** argv) {
  using namespace tavonet::tool;
  GlobalOptions global;
  BurnOptions burn;
  DemoOptions demo;
  HotFolderOptions hotFolder;
  JobOptions jobOptions;
  std::string server;

  // A password given as an argument is refused before the parser could echo it back.
  for (int i = 1; i < argc; ++i) {
    const std::string arg = argv[i];
    if ((arg.rfind("--password", 0) == 0 && arg.rfind("--password-file", 0) != 0) ||
        arg.rfind("--pass=", 0) == 0 || arg == "--pass") {
      std::fprintf(stderr,
                   "tavonet: passwords are not taken from the command line; use "
                   "--password-file FILE, TAVONET_PASSWORD or the prompt\n");
      return kExitUsage;
    }
  }

  CLI::App app{kDescription, "tavonet"};
  // The tool's version and the plug-in's, which is loaded (no client made, so nothing is sent).
  bool versionAsked = false;
  app.add_flag_callback(
      "--version",
      [&] {
        versionAsked = true;
        throw CLI::Success();
      },
      "print the tool's version and the plug-in's (its version and interface version)");
  app.footer(std::string(kFooter) + ExitStatusHelp());
  app.require_subcommand(1);
  app.get_formatter()->column_width(30);
  const auto addGlobal = [&](CLI::App* command, bool takesServer) {
    command->add_option("--library", global.library, "path of libTavoNET.so");
    if (takesServer) {
      command->add_option("--wait", global.wait,
                          "seconds a SERVER name waits for discovery (default 3)")
          ->check(cli::RealNumber(0, 120));
    }
    command->add_flag("--json", global.json, "machine-readable output on standard output");
    command->add_flag("--library-output", global.libraryLines,
                      "show the plug-in's own diagnostic lines on standard error");
    if (takesServer) {
      command->add_option("--user", global.user, "user name to log in with");
      command->add_option("--password-file", global.passwordFile,
                          "file whose first line is the password");
    }
  };

  // --watch and its options, for burn and job.
  const auto addWatchOptions = [](CLI::App* command, bool& watch, WatchOptions& options) {
    command->add_flag("--watch", watch,
                      "follow the job status until it ends, stops changing, or the time limit");
    command->add_option("--interval", options.interval,
                        "seconds between status queries (default 1)")
        ->check(cli::RealNumber(0.1, 60));
    command->add_option("--time-limit", options.timeLimit,
                        "seconds to follow the job at most (default 600)")
        ->check(cli::RealNumber(1, 86400));
    command->add_option("--settle", options.settle,
                        "stop once the status has not changed for this many seconds (default 30)")
        ->check(cli::RealNumber(1, 86400));
  };

  CLI::App* list = app.add_subcommand(
      "list", "print the burn servers that answer one discovery round (about 2 s)");
  addGlobal(list, false);

  CLI::App* info = app.add_subcommand("info", "open a server and print its properties");
  info->add_option("SERVER", server, "server name, address or HOST[:PORT]")->required();
  addGlobal(info, true);

  CLI::App* burnCommand =
      app.add_subcommand("burn", "log in, upload an image (and a label) as a burn job");
  burnCommand->add_option("SERVER", burn.server, "server name, address or HOST[:PORT]")->required();
  burnCommand->add_option("IMAGE", burn.image, "disc image file")->required();
  burnCommand->add_option("--label", burn.label, "label bitmap (BMP) to print on the disc");
  burnCommand->add_option("--copies", burn.copies, "number of copies (default 1)")
      ->check(cli::WholeNumber(1, 9999));
  addWatchOptions(burnCommand, burn.watch, burn.watchOptions);
  burnCommand->add_flag("--quiet", global.quiet, "no progress reports");
  addGlobal(burnCommand, true);

  CLI::App* job = app.add_subcommand("job", "print the status of a job, or follow it (--watch)");
  job->add_option("SERVER", jobOptions.server, "server name, address or HOST[:PORT]")->required();
  job->add_option("JOBID", jobOptions.jobId, "job id (0 or more)")
      ->required()
      ->check(CLI::Validator(
          [](std::string& text) -> std::string {
            const bool ok = cli::WholeNumber(0, 0x7FFFFFFF)(text).empty();
            return ok ? std::string() : "JOBID must be a job number (0 or more)";
          },
          ""));
  addWatchOptions(job, jobOptions.watch, jobOptions.watchOptions);
  addGlobal(job, true);

  CLI::App* watchCommand = AddWatchCommand(app, hotFolder);
  addGlobal(watchCommand, true);

  CLI::App* demoCommand = app.add_subcommand(
      "demo", "start tavonet-sim on loopback and run a whole burn job against it");
  demoCommand->add_option("--simulator", demo.simulator, "path of tavonet-sim");
  demoCommand->add_flag("--quiet", global.quiet, "no progress reports");
  demoCommand->add_option("--library", global.library, "path of libTavoNET.so");
  demoCommand->add_flag("--library-output", global.libraryLines,
                        "show the plug-in's own diagnostic lines on standard error");

  // Help goes to standard output; every argument error is one "tavonet: ..." line.
  // Under --json an argument error is a JSON object too.
  bool jsonAsked = false;
  for (int i = 1; i < argc && std::string(argv[i]) != "--"; ++i) {
    jsonAsked = jsonAsked || std::string(argv[i]) == "--json";
  }
  const auto argumentError = [&](const std::string& line) {
    if (jsonAsked) PrintFailureJson(ToolError(kExitUsage, line));
  };
  if (const int code = cli::Parse(app, argc, argv, kExitUsage, argumentError); code >= 0) {
    return versionAsked ? PrintVersion() : code;
  }

  DivertLibraryOutput(global.libraryLines);
  try {
    if (list->parsed()) return RunList(global);
    if (info->parsed()) return RunInfo(global, server);
    if (burnCommand->parsed()) return RunBurn(global, burn);
    if (job->parsed()) return RunJob(global, jobOptions);
    if (demoCommand->parsed()) return RunDemo(global, demo);
    if (watchCommand->parsed()) return RunWatch(global, hotFolder);
  } catch (const ToolError& e) {
    return Fail(e, global.json);
  } catch (const std::bad_alloc&) {
    return Fail(ToolError(kExitInternal, "out of memory"), global.json);
  } catch (const std::exception& e) {
    return Fail(ToolError(kExitInternal, std::string("unexpected failure: ") + e.what()),
                global.json);
  }
  return kExitUsage;
}
