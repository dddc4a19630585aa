// SPDX-License-Identifier: GPL-2.0-or-later
// tavonet burn: its arguments, options and documentation.
#include "cli_messages.h"
#include "command_notes.h"
#include "command_options.h"
#include "command_table.h"

namespace tavonet::tool {

// Declares the arguments and options of tavonet burn on a CLI11 command and returns the text of
// its documentation. Options are bound to fields of values, which stay at their defaults here and
// are filled when the command line is parsed, after this function has returned. So values must
// outlive that parse and stay at the same address. The returned notes, examples and exit statuses
// only describe the upload and label steps, and have to be edited along with them.
cli::CommandDoc DefineBurn(CLI::App& command, CommandValues& values) {
  // Has to be a reference: the options keep the addresses of its fields, and a local copy would be
  // gone when the parser writes to them.
  BurnOptions& burn = values.burn;
  AddServerArgument(command, burn.server);
  // A check for an existing file would not do here, as a folder is valid too.
  command.add_option("IMAGE", burn.image, "disc image file, or a folder to burn as data discs")
      ->required()
      ->type_name("FILE");
  CLI::Option* labelOption =
      command.add_option("--label", burn.label.artwork,
                         "label to print on the disc: BMP, or PNG, JPEG, SVG or PDF artwork")
          ->type_name("FILE");
  AddLabelOptions(command, burn.label, labelOption);
  // PrepareJob passes the count on to the server's properties without a range check, so the bounds
  // are set here.
  command.add_option("--copies", burn.copies, "number of copies (default 1)")
      ->check(cli::WholeNumber(1, 9999));
  AddFollowOptions(command, burn.watch, burn.watchOptions);
  AddDiscOptions(command, burn.disc);
  command.add_flag("--quiet", values.global.quiet, "no progress reports");
  AddCommonOptions(command, values.global, true);
  // "Up to three times" and "64 KiB" below restate kChallengeAnswers and kPieceSize in
  // burn_job.cpp: the first upload plus three repeats, four in all. Change text and constants
  // together.
  return Doc(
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
}

}  // namespace tavonet::tool
