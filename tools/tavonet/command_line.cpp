// tavonet's commands, options and documentation.
#include "command_line.h"

#include <initializer_list>

#include "cli_messages.h"
#include "label/label_layout.h"
#include "label/label_template.h"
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

constexpr char kFolderNote[] =
    "A folder is made into an ISO 9660 image (level 3, so files of 4 GiB and more stay whole)\n"
    "with Rock Ridge (names, permissions, symbolic links, times) and Joliet (names for\n"
    "Windows), made as it is read: no temporary file, each file read once. Each file is\n"
    "checked after it is read: one that changed, grew, shrank or vanished ends the image\n"
    "unfinished with its path (exit status 13), never a disc of mixed contents. FIFOs,\n"
    "sockets and devices are skipped with a line naming each; symbolic links are stored as\n"
    "links unless --follow-links. Names longer than Joliet's 64 characters are shortened\n"
    "there (Rock Ridge keeps them whole), each said in a line.";

constexpr char kSpanNote[] =
    "--medium cd, dvd, dvd-dl, bd or bd-dl (or a SIZE such as 700M or 25G, in bytes of 1024)\n"
    "is the capacity of each disc: a folder that does not fit one becomes as many discs as it\n"
    "needs, files whole and in folder order; a file larger than a disc is refused with its\n"
    "name. Each disc holds TAVONET-MANIFEST.json: every file of the set with its path, size and\n"
    "disc, and the SHA-256 of the files on that disc. Its volume id is --volume-id (default:\n"
    "the folder's name, upper-cased, other characters as _), with _N for disc N of a set.";

constexpr char kReproducibleNote[] =
    "With --date, or SOURCE_DATE_EPOCH set, the image is reproducible: entries sorted, every\n"
    "time in it (the volume's and each file's) that date, owners 0, so the same folder gives\n"
    "the same bytes on every run and machine. Without, the files keep their own times.";

const DocEntry kSourceDateEntry{
    "SOURCE_DATE_EPOCH",
    "seconds since 1970: the date of a reproducible image when no --date is given"};

constexpr char kLabelNote[] =
    "A label is a BMP, sent as it is, or PNG, JPEG, SVG or PDF artwork (told by its\n"
    "content), rendered to a 24-bit BMP of --label-size pixels (default 1400x1400), scaled to\n"
    "fit and centred on white. --label-ring OUTER:INNER leaves white what lies outside the\n"
    "disc's printable ring (its outer and hub diameters in mm; the bitmap's shorter side spans\n"
    "the 120 mm disc); --label-page N takes page N of a PDF (default 1). The label is made\n"
    "before anything is sent, so a label that cannot be made costs no upload.";

constexpr char kTemplateNote[] =
    "An SVG label is a template: {NAME} in its text is the field NAME (a letter or _, then\n"
    "letters, digits and _), replaced by its value escaped for XML. A burn gives {image} (the\n"
    "image file's name), {size} (\"3.0 MiB\"), {copies}, {server} (SERVER as given), {date}\n"
    "(today, YYYY-MM-DD), {disc} and {discs} (1 and 1: an image is one disc), and {sha256}\n"
    "(the first 12 hex digits of the image's SHA-256: the image is hashed before its upload when\n"
    "the template names it, and the label is not sent if the image changed meanwhile).\n"
    "--field NAME=VALUE sets or overrides any field, {title}, {volume_id} and {files} among\n"
    "them. A field the template names that nothing gives is refused, with its name, before\n"
    "anything is sent.";

constexpr char kArtworkSafetyNote[] =
    "Artwork is read whole (at most 64 MiB). An SVG never loads what it references outside\n"
    "itself (http:, file:, other files, even beside it): embed pictures as data: URLs. A\n"
    "picture, or one an SVG embeds, that declares more than 50 megapixels or 30000 pixels a\n"
    "side is refused before it is decoded. A corrupt or truncated file is refused with one line\n"
    "naming it (exit status 2). Text is drawn with the fonts fontconfig finds (DejaVu, from\n"
    "fonts-dejavu-core, by default).";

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
    {"2", "bad arguments, or a file or folder that cannot be read, written or used"},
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
    {"13", "a folder's image could not be made whole: a file in it changed, vanished or could\n"
           "not be read while the image was made (that disc was not burned or written)"},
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
      {"tavonet burn lab-burner ~/scans --medium bd --user alice",
       "burns a folder as data discs, as many BD-R as it needs"},
      {"tavonet label disc.svg --field title=Backup --image disc.iso -o preview.png",
       "a preview of the label a burn of disc.iso with the template disc.svg would print"},
  };
  doc.exitStatus.assign(std::begin(kExitStatus), std::end(kExitStatus));
  doc.seeAlso = {"tavonet-list(1)", "tavonet-info(1)", "tavonet-burn(1)", "tavonet-image(1)",
                 "tavonet-job(1)", "tavonet-label(1)", "tavonet-watch(1)", "tavonet-demo(1)",
                 "tavonet-sim(1)"};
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
  // How a folder is made into discs, for burn and image.
  const auto addDiscOptions = [](CLI::App* command, DiscOptions& disc) {
    command->add_option("--medium", disc.medium,
                        "capacity of each disc: cd, dvd, dvd-dl, bd, bd-dl or a SIZE (700M, 25G)")
        ->type_name("MEDIUM");
    command->add_option("--volume-id", disc.volumeId,
                        "volume id of a folder's discs (default: the folder's name)")
        ->type_name("ID");
    command->add_flag("--follow-links", disc.followLinks,
                      "store what symbolic links point at, not the links");
    command->add_option("--date", disc.date,
                        "make the image reproducible with this date (seconds since 1970, "
                        "YYYY-MM-DD or YYYY-MM-DDTHH:MM:SSZ; default SOURCE_DATE_EPOCH)")
        ->type_name("DATE");
  };
  // How artwork becomes the label bitmap, for burn and label; with labelOption (burn's --label)
  // each of them needs that option.
  const auto addLabelOptions = [](CLI::App* command, LabelOptions& options,
                                  CLI::Option* labelOption) {
    const auto parsedBy = [](auto parse) {
      return CLI::Validator(
          [parse](std::string& text) {
            std::string why;
            return parse(text, &why) ? std::string() : why;
          },
          "");
    };
    command->add_option("--label-size", options.size,
                        "size of the label bitmap in pixels (default 1400x1400)")
        ->type_name("WxH")
        ->check(parsedBy([](const std::string& t, std::string* why) {
          return label::ParseLabelSize(t, why).has_value();
        }));
    command->add_option("--label-ring", options.ring,
                        "white outside the disc's printable ring: outer and hub diameters in mm")
        ->type_name("OUTER:INNER")
        ->check(parsedBy([](const std::string& t, std::string* why) {
          return label::ParseDiscRing(t, why).has_value();
        }));
    command->add_option("--label-page", options.page, "the page of a PDF label (default 1)")
        ->check(cli::WholeNumber(1, 100000));
    command->add_option("--field", options.fields,
                        "a value for a field of an SVG label template; repeatable")
        ->type_name("NAME=VALUE")
        ->check(parsedBy([](const std::string& t, std::string* why) {
          std::string name, value;
          return label::ParseFieldAssignment(t, &name, &value, why);
        }));
    if (labelOption != nullptr) {
      for (const char* name : {"--label-size", "--label-ring", "--label-page", "--field"}) {
        command->get_option(name)->needs(labelOption);
      }
    }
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
  c.burnCommand
      ->add_option("IMAGE", c.burn.image, "disc image file, or a folder to burn as data discs")
      ->required()
      ->type_name("FILE");
  CLI::Option* labelOption =
      c.burnCommand->add_option("--label", c.burn.label.artwork,
                                "label to print on the disc: BMP, or PNG, JPEG, SVG or PDF artwork")
          ->type_name("FILE");
  addLabelOptions(c.burnCommand, c.burn.label, labelOption);
  c.burnCommand->add_option("--copies", c.burn.copies, "number of copies (default 1)")
      ->check(cli::WholeNumber(1, 9999));
  addWatchOptions(c.burnCommand, c.burn.watch, c.burn.watchOptions);
  addDiscOptions(c.burnCommand, c.burn.disc);
  c.burnCommand->add_flag("--quiet", global.quiet, "no progress reports");
  addGlobal(c.burnCommand, true);
  c.docs["burn"] = Doc(
      {"Prints the job id the server gave (and \"label: added\"). A server that checks Digest\n"
       "nonces answers the first upload after a login with a challenge, and one whose nonce went\n"
       "stale with another: the image or label is sent again, answering it, up to three times. A\n"
       "challenge in a Digest algorithm (or qop) the client does not speak ends the command with\n"
       "exit status 5, nothing sent again. With --watch the job's status is read as tavonet job\n"
       "reads it (the JobStatus=N line of its status page).",
       "IMAGE may be a folder: it is burned as data discs, one job per disc in order (\"disc 1\n"
       "of 3: job id: 7\"), each image uploaded as it is made, the size announced the bytes\n"
       "sent; each disc gets the label, if any, made with its own fields. tavonet image writes\n"
       "the same bytes to a file. The folder is read before the server is asked, and a folder\n"
       "that cannot be burned is refused then (exit status 2).",
       kFolderNote, kSpanNote, kReproducibleNote, kServerNote, kCredentialsNote, kLabelNote,
       kTemplateNote, kArtworkSafetyNote, kFollowNote, kLibraryNote, kSignalNote, kUploadSignalNote,
       kJsonNote},
      {kPasswordEntry, kLibraryEntry, kSourceDateEntry,
       {"TAVONET_BURN_PACE_MS",
        "for tests: a pause of this many milliseconds before each 64 KiB piece of the image"}},
      {kPasswordFile, kPluginFile},
      {{"tavonet burn lab-burner disc.iso --label disc.bmp --user alice --watch",
        "burns an image with a label on a discovered server and follows the job to its end"},
       {"tavonet burn 10.0.0.5:8080 disc.iso --copies 3 --user alice --password-file pw --json",
        "three copies, the report as JSON"},
       {"tavonet burn lab-burner ~/project --medium dvd --user alice --watch",
        "burns a folder on as many DVDs as it needs, one job each, and follows them"},
       {"tavonet burn lab-burner disc.iso --label disc.svg --field title=Backup --label-ring 118:22 "
        "--user alice",
        "a label from an SVG template with its title, masked to the printable ring"}},
      ExitStatuses({0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 13, 130}),
      {"tavonet(1)", "tavonet-image(1)", "tavonet-job(1)", "tavonet-label(1)", "tavonet-watch(1)"});

  c.imageCommand = app.add_subcommand(
      "image", "make a folder into the image files a burn of it would send (no server needed)");
  c.imageCommand->add_option("DIR", c.image.dir, "the folder")->required()->type_name("DIR");
  c.imageCommand->add_option("-o,--output", c.image.output,
                             "image file to write, - for standard output; a set of discs "
                             "goes to NAME-1.iso ... NAME-N.iso")
      ->required()
      ->type_name("FILE");
  addDiscOptions(c.imageCommand, c.image.disc);
  c.imageCommand->add_flag("--quiet", global.quiet, "no progress reports");
  c.imageCommand->add_flag("--json", global.json, "machine-readable output on standard output");
  c.docs["image"] = Doc(
      {"Writes the bytes tavonet burn would send for the folder, so that an image can be\n"
       "checked before it is burned: with the same date (--date or SOURCE_DATE_EPOCH) they are\n"
       "the same bytes, and a receipt's SHA-256 can be made again from the folder. Prints one\n"
       "line per image: its file, disc, volume id, files, size and SHA-256 (on standard error\n"
       "with -o -). Each file is written beside its name and renamed into place once whole;\n"
       "an image that could not be made whole leaves no file. A name that is no regular file\n"
       "(a FIFO, a device) is written to as it is; one inside DIR is refused. A set of discs\n"
       "cannot go to standard output. Nothing is sent on the network and the plug-in is not\n"
       "loaded.",
       kFolderNote, kSpanNote, kReproducibleNote,
       "SIGINT or SIGTERM stops the image being written (its file is removed) with\n"
       "\"tavonet: interrupted\" and exit status 130. Progress goes to standard error.",
       "--json prints the report as JSON on standard output: the folder, each disc's facts and\n"
       "file, and the entries skipped; a failure is one JSON object too (error, exit_status)."},
      {kSourceDateEntry,
       {"TAVONET_BURN_PACE_MS",
        "for tests: a pause of this many milliseconds before each 1 MiB piece of the image"}},
      {{"TAVONET-MANIFEST.json",
        "the manifest in the top folder of each disc; a folder whose top folder holds a file of\n"
        "that name is refused"}},
      {{"tavonet image ~/project -o project.iso", "one image of the folder"},
       {"SOURCE_DATE_EPOCH=1700000000 tavonet image ~/project -o - | sha256sum",
        "the SHA-256 of a reproducible image, made again from the folder"},
       {"tavonet image ~/scans -o scans.iso --medium bd",
        "scans-1.iso ... scans-N.iso, each fitting a BD-R"}},
      ExitStatuses({0, 1, 2, 13, 130}),
      {"tavonet(1)", "tavonet-burn(1)", "xorriso(1)"});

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

  c.labelCommand = app.add_subcommand(
      "label", "render the label a burn would send into a file, or a PNG preview of it");
  c.labelCommand->add_option("ART", c.label.label.artwork,
                             "the label: BMP, or PNG, JPEG, SVG or PDF artwork")
      ->required()
      ->type_name("FILE");
  c.labelCommand->add_option("-o,--output", c.label.output,
                             "where to write it: FILE.bmp, the bitmap; FILE.png, a preview")
      ->required()
      ->type_name("FILE");
  addLabelOptions(c.labelCommand, c.label.label, nullptr);
  c.labelCommand->add_option("--image", c.label.image,
                             "the image a burn would send, for {image}, {size} and {sha256}")
      ->type_name("FILE");
  c.labelCommand->add_option("--copies", c.label.copies, "{copies} (default 1)")
      ->check(cli::WholeNumber(1, 9999));
  c.labelCommand->add_flag("--quiet", global.quiet, "no progress reports");
  c.labelCommand->add_flag("--json", global.json, "machine-readable output on standard output");
  c.docs["label"] = Doc(
      {"Writes exactly the bitmap that burn with the same options sends (-o FILE.bmp), or a PNG\n"
       "of its pixels (-o FILE.png) for a look before a disc is printed; through a temporary\n"
       "file, renamed when whole. --image FILE and --copies N give the fields a burn of that\n"
       "image gives; {server} comes from --field server=NAME. It loads no plug-in and sends\n"
       "nothing.",
       kLabelNote, kTemplateNote, kArtworkSafetyNote},
      {{"FONTCONFIG_FILE",
        "the fontconfig configuration through which SVG text finds its fonts (default "
        "/etc/fonts/fonts.conf)"}},
      {{"/usr/share/fonts/truetype/dejavu/",
        "the DejaVu fonts (fonts-dejavu-core) that SVG text gets unless it names others"}},
      {{"tavonet label disc.svg --field title=Backup --image disc.iso -o preview.png",
        "a preview of the label a burn of disc.iso would print from the template disc.svg"},
       {"tavonet label cover.pdf --label-page 2 --label-size 1417x1417 -o label.bmp",
        "page 2 of a PDF as the 1417 x 1417 bitmap a burn would send"}},
      ExitStatuses({0, 1, 2}),
      {"tavonet(1)", "tavonet-burn(1)"});

  c.watchCommand = app.add_subcommand(
      "watch", "burn every image dropped into a folder on one server or a fleet, until stopped");
  AddWatchOptions(*c.watchCommand, c.hotFolder);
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
        "burns every image dropped into /srv/hot on lab-burner, until stopped"},
       {"systemctl reload tavonet-watch@site",
        "the service reads /etc/tavonet/watch-site.conf again (SIGHUP)"}},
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
