// SPDX-License-Identifier: GPL-2.0-or-later
// tavonet image: its argument, options and documentation.
#include "command_notes.h"
#include "command_options.h"
#include "command_table.h"

namespace tavonet::tool {

// Declares the argument and options of the image command and returns its documentation. The parser
// keeps references to the fields of values and fills them while parsing, so values must outlive
// command. RunImage later reads the results: the folder and output name, the disc options for
// PlanFolder, and the global options for JSON and quiet output. The text repeats rules that
// RunImage carries out, so a change there has to be made here too.
cli::CommandDoc DefineImage(CLI::App& command, CommandValues& values) {
  // Has to be a reference: options bound to a local copy would write to an object that is gone
  // once this function returns.
  ImageCommandOptions& image = values.image;
  // No check for an existing folder is attached, so a wrong path passes the parser and is met only
  // when RunImage plans the discs.
  command.add_option("DIR", image.dir, "the folder")->required()->type_name("DIR");
  // Required, so no default name is ever chosen. "-" goes through as plain text; RunImage gives it
  // its meaning and refuses it together with --json or for a set of discs.
  command.add_option("-o,--output", image.output,
                     "image file to write, - for standard output; a set of discs "
                     "goes to NAME-1.iso ... NAME-N.iso")
      ->required()
      ->type_name("FILE");
  AddDiscOptions(command, image.disc);
  AddFileMakerOptions(command, values.global);
  return Doc(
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
}

}  // namespace tavonet::tool
