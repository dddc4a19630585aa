// tavonet's commands, options and documentation.
#include "command_line.h"

#include <initializer_list>

#include "cli_messages.h"
#include "tool_error.h"

namespace tavonet::tool {
namespace {

using cli::CommandDoc;
using cli::DocEntry;

constexpr char kDescription[] =
    "tavonet: discover burn servers, read their properties, and burn disc images with labels "
    "through the TavoNET plug-in (libTavoNET.so, loaded with dlopen).";

constexpr char kServerNote[] =
    "SERVER is HOST:PORT, opened at once without waiting for discovery (HOST a host name or\n"
    "IPv4 address), or a bare name or address: a discovered server of that name or address\n"
    "(waiting up to --wait seconds for discovery), else HOST on port 80. A text with a colon\n"
    "that cannot be HOST:PORT is refused at once, saying what is wrong.";

constexpr char kCredentialsNote[] =
    "Credentials: --user NAME, with the password from --password-file FILE (its first line),\n"
    "else from the environment variable TAVONET_PASSWORD, else asked for on the terminal\n"
    "without echo. A password is never taken from the arguments and never printed.";

constexpr char kOptionalLoginNote[] =
    "Without --user nothing is logged in to; with it the command logs in first.";

constexpr char kLibraryNote[] =
    "The plug-in is searched as --library, TAVONET_LIBRARY, next to the tool, in the install\n"
    "lib folder, then by the dynamic loader. Creating the plug-in's client starts discovery,\n"
    "which broadcasts on the local network (UDP port 5000) at once.";

constexpr char kFollowNote[] =
    "--watch follows the job's status until it ends (exit status 10 when it failed), stops\n"
    "changing for --settle seconds, or --time-limit passes (exit status 11). A status query\n"
    "that gets no reply is a failure, never an unchanged status: three in a row end the\n"
    "command with exit status 7.";

constexpr char kSignalNote[] =
    "SIGINT or SIGTERM ends a wait on the server (opening, discovery, login, a status query)\n"
    "at once with \"tavonet: interrupted\" and exit status 130.";

constexpr char kUploadSignalNote[] =
    "During an upload SIGINT or SIGTERM aborts the upload first (the server sees it end\n"
    "unfinished) and ends the progress line; a second signal ends the tool at once. Progress\n"
    "goes to standard error: a bar fitted to a terminal's width, else a line every 2 s.";

constexpr char kJsonNote[] =
    "--json prints the result as JSON on standard output. A failure is then one JSON object\n"
    "too (error, exit_status, result, error_code) besides its line on standard error.";

const DocEntry kPasswordEntry{
    "TAVONET_PASSWORD",
    "the password when no --password-file is given; removed from the environment once read"};
const DocEntry kLibraryEntry{"TAVONET_LIBRARY", "path of libTavoNET.so when no --library is given"};
const DocEntry kPasswordFile{
    "--password-file FILE",
    "its first line is the password; a warning is printed when others may read the file"};
const DocEntry kPluginFile{"libTavoNET.so",
                           "the plug-in, next to the tool or in the install lib folder"};

// Every exit status and what it means.
const DocEntry kExitStatus[] = {
    {"0", "done"},
    {"1", "an unexpected failure inside the tool"},
    {"2", "bad arguments, or an input file that cannot be read or used"},
    {"3", "libTavoNET.so not found, not loadable, or not interface version 2"},
    {"4", "the server was not found or could not be opened (list: discovery could not send)"},
    {"5", "the login was refused or failed"},
    {"6", "no user name or password could be had"},
    {"7", "a property or job status could not be read or set"},
    {"8", "the image upload failed"},
    {"9", "the label was refused or its upload failed"},
    {"10", "the watched job ended as failed"},
    {"11", "the watched job did not end within the time limit"},
    {"12", "demo: tavonet-sim could not be found or started"},
    {"130", "interrupted: SIGINT or SIGTERM (list, info, burn, job, demo, the password\n"
            "prompt), or SIGHUP at the prompt"},
};

std::vector<DocEntry> ExitStatuses(std::initializer_list<int> codes) {
  std::vector<DocEntry> out;
  for (const int code : codes) {
    for (const DocEntry& e : kExitStatus) {
      if (e.term == std::to_string(code)) out.push_back(e);
    }
  }
  return out;
}

CommandDoc Doc(std::vector<std::string> notes, std::vector<DocEntry> environment,
               std::vector<DocEntry> files, std::vector<DocEntry> examples,
               std::vector<DocEntry> exitStatus, std::vector<std::string> seeAlso) {
  CommandDoc doc;
  doc.notes = std::move(notes);
  doc.environment = std::move(environment);
  doc.files = std::move(files);
  doc.examples = std::move(examples);
  doc.exitStatus = std::move(exitStatus);
  doc.seeAlso = std::move(seeAlso);
  return doc;
}

CommandDoc ProgramDoc() {
  CommandDoc doc;
  doc.notes = {"Each command describes itself: tavonet COMMAND --help, or the manual page\n"
               "tavonet-COMMAND(1).",
               kLibraryNote};
  doc.environment = {kPasswordEntry, kLibraryEntry};
  doc.files = {kPluginFile};
  doc.examples = {
      {"tavonet list", "the burn servers that answer on the local network"},
      {"tavonet burn lab-burner disc.iso --label disc.bmp --user alice --watch",
       "burns an image with a label on the server named lab-burner and follows the job"},
  };
  doc.exitStatus.assign(std::begin(kExitStatus), std::end(kExitStatus));
  doc.seeAlso = {"tavonet-list(1)", "tavonet-info(1)", "tavonet-burn(1)", "tavonet-job(1)",
                 "tavonet-watch(1)", "tavonet-demo(1)", "tavonet-sim(1)"};
  return doc;
}

}  // namespace

CommandLine::CommandLine() : app(kDescription, "tavonet") {}

std::unique_ptr<CommandLine> MakeCommandLine() {
  auto line = std::make_unique<CommandLine>();
  CommandLine& c = *line;
  CLI::App& app = c.app;
  GlobalOptions& global = c.global;

  // --library before --version: its value is in place when --version's callback runs.
  app.add_option("--library", global.library, "path of libTavoNET.so (with --version: the one to report)")
      ->type_name("FILE");
  // The tool's version and the plug-in's, which is loaded (no client made, so nothing is sent).
  app.add_flag_callback(
      "--version",
      [&c] {
        c.versionAsked = true;
        throw CLI::Success();
      },
      "print the tool's version and the plug-in's (its version and interface version)");
  app.require_subcommand(1);
  app.get_formatter()->column_width(30);
  const auto addGlobal = [&](CLI::App* command, bool takesServer) {
    command->add_option("--library", global.library, "path of libTavoNET.so")->type_name("FILE");
    if (takesServer) {
      command->add_option("--wait", global.wait,
                          "seconds a SERVER name waits for discovery (default 3)")
          ->check(cli::RealNumber(0, 120));
    }
    command->add_flag("--json", global.json, "machine-readable output on standard output");
    command->add_flag("--library-output", global.libraryLines,
                      "show the plug-in's own diagnostic lines on standard error");
    if (takesServer) {
      command->add_option("--user", global.user, "user name to log in with")->type_name("NAME");
      command->add_option("--password-file", global.passwordFile,
                          "file whose first line is the password")
          ->type_name("FILE");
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
  const auto serverArgument = [](CLI::App* command, std::string& server) {
    command->add_option("SERVER", server, "server name, address or HOST[:PORT]")->required();
  };

  c.list = app.add_subcommand(
      "list", "print the burn servers that answer one discovery round (about 2 s)");
  addGlobal(c.list, false);
  c.docs["list"] = Doc(
      {"The round's servers are printed as a table (name, address, port, number, flag), or as a\n"
       "JSON array with --json; none is no failure, but a round that could not send its\n"
       "request (no network interface that can broadcast) is one.",
       kLibraryNote, kSignalNote},
      {kLibraryEntry},
      {kPluginFile},
      {{"tavonet list", "the burn servers on the local network"},
       {"tavonet list --json", "the same as a JSON array"}},
      ExitStatuses({0, 1, 2, 3, 4, 130}),
      {"tavonet(1)", "tavonet-info(1)"});

  c.info = app.add_subcommand("info", "open a server and print its properties");
  serverArgument(c.info, c.server);
  addGlobal(c.info, true);
  c.docs["info"] = Doc(
      {"Prints one property a line: the server's names and versions, its port, recorder speed,\n"
       "free disc space (in MiB, as the server reports it), what it can do, and with a login the\n"
       "copies. --json prints them as one object (free_disc_space a number of MiB); a property\n"
       "the server did not report is null.",
       kServerNote, kOptionalLoginNote, kCredentialsNote, kLibraryNote, kSignalNote, kJsonNote},
      {kPasswordEntry, kLibraryEntry},
      {kPasswordFile, kPluginFile},
      {{"tavonet info 192.168.1.20:8080", "a server's properties, opened without discovery"},
       {"tavonet info lab-burner --user alice --password-file ~/.tavonet-password --json",
        "the properties of a discovered server after a login, as JSON"}},
      ExitStatuses({0, 1, 2, 3, 4, 5, 6, 7, 130}),
      {"tavonet(1)", "tavonet-list(1)"});

  c.burnCommand =
      app.add_subcommand("burn", "log in, upload an image (and a label) as a burn job");
  serverArgument(c.burnCommand, c.burn.server);
  c.burnCommand->add_option("IMAGE", c.burn.image, "disc image file")->required()->type_name("FILE");
  c.burnCommand->add_option("--label", c.burn.label, "label bitmap (BMP) to print on the disc")
      ->type_name("FILE");
  c.burnCommand->add_option("--copies", c.burn.copies, "number of copies (default 1)")
      ->check(cli::WholeNumber(1, 9999));
  addWatchOptions(c.burnCommand, c.burn.watch, c.burn.watchOptions);
  c.burnCommand->add_flag("--quiet", global.quiet, "no progress reports");
  addGlobal(c.burnCommand, true);
  c.docs["burn"] = Doc(
      {"Prints the job id the server gave (and \"label: added\"). A server that checks Digest\n"
       "nonces answers the first upload after a login with a challenge: the upload is sent once\n"
       "more, answering it.",
       kServerNote, kCredentialsNote, kFollowNote, kLibraryNote, kSignalNote, kUploadSignalNote,
       kJsonNote},
      {kPasswordEntry, kLibraryEntry,
       {"TAVONET_BURN_PACE_MS",
        "for tests: a pause of this many milliseconds before each 64 KiB piece of the image"}},
      {kPasswordFile, kPluginFile},
      {{"tavonet burn lab-burner disc.iso --label disc.bmp --user alice --watch",
        "burns an image with a label on a discovered server and follows the job to its end"},
       {"tavonet burn 10.0.0.5:8080 disc.iso --copies 3 --user alice --password-file pw --json",
        "three copies, the report as JSON"}},
      ExitStatuses({0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 130}),
      {"tavonet(1)", "tavonet-job(1)", "tavonet-watch(1)"});

  c.jobCommand = app.add_subcommand("job", "print the status of a job, or follow it (--watch)");
  serverArgument(c.jobCommand, c.job.server);
  c.jobCommand->add_option("JOBID", c.job.jobId, "job id (0 or more)")
      ->required()
      ->check(CLI::Validator(
          [](std::string& text) -> std::string {
            const bool ok = cli::WholeNumber(0, 0x7FFFFFFF)(text).empty();
            return ok ? std::string() : "JOBID must be a job number (0 or more)";
          },
          ""));
  addWatchOptions(c.jobCommand, c.job.watch, c.job.watchOptions);
  addGlobal(c.jobCommand, true);
  c.docs["job"] = Doc(
      {"The status comes from the server's job status page for JOBID (its line JobStatus=N).\n"
       "With --watch the job is followed again, as after a burn without --watch or one that\n"
       "was interrupted.",
       kServerNote, kOptionalLoginNote, kCredentialsNote, kFollowNote, kLibraryNote, kSignalNote,
       kJsonNote},
      {kPasswordEntry, kLibraryEntry},
      {kPasswordFile, kPluginFile},
      {{"tavonet job lab-burner 17", "the status of job 17"},
       {"tavonet job lab-burner 17 --watch", "follows job 17 until it ends"}},
      ExitStatuses({0, 1, 2, 3, 4, 5, 6, 7, 10, 11, 130}),
      {"tavonet(1)", "tavonet-burn(1)"});

  c.watchCommand = AddWatchCommand(app, c.hotFolder);
  addGlobal(c.watchCommand, true);
  // What a value names shows in --help, and the completion offers file or folder names for it.
  if (CLI::Option* dir = c.watchCommand->get_option_no_throw("DIR")) dir->type_name("DIR");
  for (const char* name : {"--config", "--status-token-file"}) {
    if (CLI::Option* file = c.watchCommand->get_option_no_throw(name)) file->type_name("FILE");
  }
  c.docs["watch"] = Doc(
      {c.watchCommand->get_footer(), kServerNote, kCredentialsNote, kLibraryNote},
      {kPasswordEntry, kLibraryEntry},
      {{"DIR/.work/, DIR/done/, DIR/failed/",
        "the image being burned, and those burned or failed, each with its receipt NAME.json"},
       kPasswordFile, kPluginFile},
      {{"tavonet watch /srv/hot --server lab-burner --user alice --password-file pw",
        "burns every image dropped into /srv/hot on lab-burner, until stopped"}},
      ExitStatuses({0, 1, 2, 3, 4, 5, 6}),
      {"tavonet(1)", "tavonet-burn(1)"});

  c.demoCommand = app.add_subcommand(
      "demo", "start tavonet-sim on loopback and run a whole burn job against it");
  c.demoCommand->add_option("--simulator", c.demo.simulator, "path of tavonet-sim")
      ->type_name("FILE");
  c.demoCommand->add_flag("--quiet", global.quiet, "no progress reports");
  c.demoCommand->add_option("--library", global.library, "path of libTavoNET.so")->type_name("FILE");
  c.demoCommand->add_flag("--library-output", global.libraryLines,
                          "show the plug-in's own diagnostic lines on standard error");
  c.docs["demo"] = Doc(
      {"The simulator gets a one-time user; the demo discovers it (one discovery broadcast),\n"
       "opens it by the address it was discovered at, logs in, burns a generated image with a\n"
       "generated label, follows the job to its end and prints a summary. tavonet-sim is\n"
       "searched as --simulator, TAVONET_SIM, next to the tool, then on PATH. Its files go in\n"
       "a folder of its own under TMPDIR (else /tmp), removed however the demo ends.",
       kLibraryNote, kSignalNote},
      {kLibraryEntry, {"TAVONET_SIM", "path of tavonet-sim when no --simulator is given"}},
      {kPluginFile},
      {{"tavonet demo", "a whole burn job against a simulated server on loopback"}},
      ExitStatuses({0, 1, 2, 3, 4, 5, 7, 8, 9, 10, 11, 12, 130}),
      {"tavonet(1)", "tavonet-sim(1)"});

  c.docs[""] = ProgramDoc();
  // Each command's --help shows only its own notes (set after the commands were added: a
  // command takes its parent's footer when it is made).
  app.footer(cli::HelpFooter(c.docs[""]));
  for (CLI::App* command : app.get_subcommands({})) {
    command->footer(cli::HelpFooter(c.docs[command->get_name()]));
  }
  return line;
}

}  // namespace tavonet::tool
