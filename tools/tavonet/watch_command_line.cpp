// SPDX-License-Identifier: GPL-2.0-or-later
// tavonet watch: its common options and documentation around the hot folder's own options and
// notes (AddWatchOptions and kWatchNotes, watch_command.cpp).
#include "command_notes.h"
#include "command_options.h"
#include "command_table.h"

namespace tavonet::tool {

// Puts the watch command together: its own options go into values.hotFolder, the label options
// into the label part of the same struct, and the common ones into values.global. It then returns
// the documentation, which joins the watch notes to the server, credentials and library notes and
// adds the entries, paths, examples and exit statuses that belong to them. A new exit status or
// sub-folder has to be added to these lists by hand, since nothing here derives them.
cli::CommandDoc DefineWatch(CLI::App& command, CommandValues& values) {
  AddWatchOptions(command, values.hotFolder);
  AddLabelOptions(command, values.hotFolder.label, nullptr);
  AddCommonOptions(command, values.global, true);
  return Doc(
      {kWatchNotes, kServerNote, kCredentialsNote, kLibraryNote},
      {kPasswordEntry, kLibraryEntry, kSourceDateEntry},
      {{"DIR/.work/, DIR/done/, DIR/failed/, DIR/uncertain/",
        "the image or folder being burned, and those burned, failed or uncertain, each with its "
        "receipt NAME.json"},
       kPasswordFile, kPluginFile},
      {{"tavonet watch /srv/hot --server lab-burner --user alice --password-file pw",
        "burns every image dropped into /srv/hot on lab-burner, until stopped"},
       {"tavonet watch /srv/hot --server lab-burner --medium bd --field title=Archive",
        "also burns each folder dropped there as BD-R discs, each label template's {title} "
        "filled"},
       {"systemctl reload tavonet-watch@site",
        "the service reads /etc/tavonet/watch-site.conf again (SIGHUP)"}},
      ExitStatuses({0, 1, 2, 3, 4, 5, 6, 130}),
      {"tavonet(1)", "tavonet-burn(1)"});
}

}  // namespace tavonet::tool
