// SPDX-License-Identifier: GPL-2.0-or-later
// tavonet label: its argument, options and documentation.
#include "cli_messages.h"
#include "command_notes.h"
#include "command_options.h"
#include "command_table.h"

namespace tavonet::tool {

// Declares the arguments of the label command and returns its documentation. The options are bound
// by reference to fields of values, so parsing fills values.label and values.global directly, and
// values must outlive the parse. The artwork and the output are required, while the image and the
// copies merely supply template fields.
cli::CommandDoc DefineLabel(CLI::App& command, CommandValues& values) {
  LabelCommandOptions& label = values.label;
  command.add_option("ART", label.label.artwork, "the label: BMP, or PNG, JPEG, SVG or PDF artwork")
      ->required()
      ->type_name("FILE");
  // Only the option's presence is enforced here; its ending, .bmp or .png in any case, is checked
  // by RunLabel.
  command.add_option("-o,--output", label.output,
                     "where to write it: FILE.bmp, the bitmap; FILE.png, a preview")
      ->required()
      ->type_name("FILE");
  AddLabelOptions(command, label.label, nullptr);
  command.add_option("--image", label.image,
                     "the image a burn would send, for {image}, {size} and {sha256}")
      ->type_name("FILE");
  // A count outside 1 to 9999 is refused during parsing, before RunLabel copies it into the image
  // facts.
  command.add_option("--copies", label.copies, "{copies} (default 1)")
      ->check(cli::WholeNumber(1, 9999));
  AddFileMakerOptions(command, values.global);
  // The lists follow in a fixed order: description, environment, files, examples, exit statuses,
  // related pages.
  return Doc(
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
}

}  // namespace tavonet::tool
