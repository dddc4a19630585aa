// SPDX-License-Identifier: GPL-2.0-or-later
// The notes, entries and exit statuses several commands' documentation shares.
#include "command_notes.h"

#include <iterator>

namespace tavonet::tool {

using cli::CommandDoc;
using cli::DocEntry;

// Holds the wording that the help footers and manual pages of several commands have in common. A
// command picks notes, entries and exit statuses by name and joins them with Doc into its
// CommandDoc; the program's own page fills a CommandDoc directly. The line breaks inside the texts
// are part of them. Defaults, limits and exit numbers are typed into the texts by hand, so a
// change to the code that sets them has to be repeated here.
const char kServerNote[] =
    "SERVER is HOST:PORT, opened at once without waiting for discovery (HOST a host name or\n"
    "IPv4 address), or a bare name or address: a discovered server of that name or address\n"
    "(waiting up to --wait seconds for discovery), else HOST on port 80. A text with a colon\n"
    "that cannot be HOST:PORT is refused at once, saying what is wrong.";

// A process's arguments can be seen by other users in process listings, so AddCommonOptions offers
// --password-file and no option for the password itself.
const char kCredentialsNote[] =
    "Credentials: --user NAME, with the password from --password-file FILE (its first line),\n"
    "else from the environment variable TAVONET_PASSWORD, else asked for on the terminal\n"
    "without echo. A password is never taken from the arguments and never printed.";

const char kOptionalLoginNote[] =
    "Without --user nothing is logged in to; with it the command logs in first.";

// Loading the plug-in and creating its client are separate steps: the second is what broadcasts,
// so tavonet --version can load it without sending anything.
const char kLibraryNote[] =
    "The plug-in is searched as --library, TAVONET_LIBRARY, next to the tool, in the install\n"
    "lib folder, then by the dynamic loader. Creating the plug-in's client starts discovery,\n"
    "which broadcasts on the local network (UDP port 5000) at once.";

const char kFollowNote[] =
    "--watch follows the job's status until it ends (exit status 10 when it failed), stops\n"
    "changing for --settle seconds, or --time-limit passes (exit status 11). A status query\n"
    "that gets no reply is a failure, never an unchanged status: three in a row end the\n"
    "command with exit status 7.";

// 130 is the shell's 128 plus SIGINT's number 2; SIGTERM, number 15, gives the same 130 here and
// not 143.
const char kSignalNote[] =
    "SIGINT or SIGTERM ends a wait on the server (opening, discovery, login, a status query)\n"
    "at once with \"tavonet: interrupted\" and exit status 130.";

const char kUploadSignalNote[] =
    "During an upload SIGINT or SIGTERM aborts the upload first (the server sees it end\n"
    "unfinished) and ends the progress line; a second signal ends the tool at once. Progress\n"
    "goes to standard error: a bar fitted to a terminal's width, else a line every 2 s.";

const char kJsonNote[] =
    "--json prints the result as JSON on standard output. A failure is then one JSON object\n"
    "too (error, exit_status, result, error_code) besides its line on standard error.";

// Level 3 matters because ISO 9660 records an extent's length in 32 bits: a file of 4 GiB or more
// has to be split over several extents, which the lower levels forbid.
const char kFolderNote[] =
    "A folder is made into an ISO 9660 image (level 3, so files of 4 GiB and more stay whole)\n"
    "with Rock Ridge (names, permissions, symbolic links, times) and Joliet (names for\n"
    "Windows), made as it is read: no temporary file, each file read once. Each file is\n"
    "checked after it is read: one that changed, grew, shrank or vanished ends the image\n"
    "unfinished with its path (exit status 13), never a disc of mixed contents. FIFOs,\n"
    "sockets and devices are skipped with a line naming each; symbolic links are stored as\n"
    "links unless --follow-links. Names longer than Joliet's 64 characters are shortened\n"
    "there (Rock Ridge keeps them whole), each said in a line.";

// By these rules 700M is 700 x 1024 x 1024 = 734003200 bytes, and a folder named my-scans that
// needs two discs gets the volume ids MY_SCANS_1 and MY_SCANS_2.
const char kSpanNote[] =
    "--medium cd, dvd, dvd-dl, bd or bd-dl (or a SIZE such as 700M or 25G, in bytes of 1024)\n"
    "is the capacity of each disc: a folder that does not fit one becomes as many discs as it\n"
    "needs, files whole and in folder order; a file larger than a disc is refused with its\n"
    "name. Each disc holds TAVONET-MANIFEST.json: every file of the set with its path, size and\n"
    "disc, and the SHA-256 of the files on that disc. Its volume id is --volume-id (default:\n"
    "the folder's name, upper-cased, other characters as _), with _N for disc N of a set.";

// Sorting matters because file systems return a folder's entries in different orders, and owners
// are 0 because user numbers differ between machines; either would change the bytes.
const char kReproducibleNote[] =
    "With --date, or SOURCE_DATE_EPOCH set, the image is reproducible: entries sorted, every\n"
    "time in it (the volume's and each file's) that date, owners 0, so the same folder gives\n"
    "the same bytes on every run and machine. Without, the files keep their own times.";

const DocEntry kSourceDateEntry{
    "SOURCE_DATE_EPOCH",
    "seconds since 1970: the date of a reproducible image when no --date is given"};

// A worked ring: on the default 1400x1400 bitmap 1400 pixels span 120 mm, about 11.67 pixels per
// mm, so 118:22 keeps the artwork between circles about 1377 and 257 pixels across.
const char kLabelNote[] =
    "A label is a BMP, sent as it is, or PNG, JPEG, SVG or PDF artwork (told by its\n"
    "content), rendered to a 24-bit BMP of --label-size pixels (default 1400x1400), scaled to\n"
    "fit and centred on white. --label-ring OUTER:INNER leaves white what lies outside the\n"
    "disc's printable ring (its outer and hub diameters in mm; the bitmap's shorter side spans\n"
    "the 120 mm disc); --label-page N takes page N of a PDF (default 1). The label is made\n"
    "before anything is sent, so a label that cannot be made costs no upload.";

// {sha256} forces an order: the label is made before anything is sent, so the image is read for
// its hash first and again for the upload, and it could change in between.
const char kTemplateNote[] =
    "An SVG label is a template: {NAME} in its text is the field NAME (a letter or _, then\n"
    "letters, digits and _), replaced by its value escaped for XML. A burn gives {image} (the\n"
    "image file's name), {size} (\"3.0 MiB\"), {copies}, {server} (SERVER as given), {date}\n"
    "(today, YYYY-MM-DD), {disc} and {discs} (1 and 1: an image is one disc), and {sha256}\n"
    "(the first 12 hex digits of the image's SHA-256: the image is hashed before its upload when\n"
    "the template names it, and the label is not sent if the image changed meanwhile).\n"
    "--field NAME=VALUE sets or overrides any field, {title}, {volume_id} and {files} among\n"
    "them. A field the template names that nothing gives is refused, with its name, before\n"
    "anything is sent.";

// The two picture limits catch different shapes: 10000x6000 has short enough sides but 60
// megapixels, while 40000x100 is only 4 megapixels but too long.
const char kArtworkSafetyNote[] =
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

namespace {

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


}  // namespace

// Gives the caller its own copy in table order, so a new row in kExitStatus reaches the program's
// page without another change.
std::vector<DocEntry> AllExitStatuses() {
  return std::vector<DocEntry>(std::begin(kExitStatus), std::end(kExitStatus));
}

// Follows the order of codes, not of the table: {7, 0} gives the row for 7 first. A code named
// twice comes out twice.
std::vector<DocEntry> ExitStatuses(std::initializer_list<int> codes) {
  std::vector<DocEntry> out;
  for (const int code : codes) {
    for (const DocEntry& e : kExitStatus) {
      // The whole text is compared, so 13 matches the row "13" and not "130". A code without a row
      // adds nothing and raises no error.
      if (e.term == std::to_string(code)) out.push_back(e);
    }
  }
  return out;
}

// Four neighbouring parameters share one type, so swapped arguments still compile and land under
// the wrong heading: keep to environment, files, examples, exit statuses.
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

}  // namespace tavonet::tool
