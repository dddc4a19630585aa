// SPDX-License-Identifier: GPL-2.0-or-later
// tavonet info: its argument, options and documentation.
#include "command_notes.h"
#include "command_options.h"
#include "command_table.h"

namespace tavonet::tool {

// Sets up the info command's server argument and options and returns its documentation; no server
// is contacted at this point. The fields handed over belong to values, which therefore has to stay
// alive as long as command does.
cli::CommandDoc DefineInfo(CLI::App& command, CommandValues& values) {
  // The server goes into values.server itself, while DefineJob uses the server field of its own
  // job options.
  AddServerArgument(command, values.server);
  AddCommonOptions(command, values.global, true);
  // The statuses listed below are written by hand, so a new way for the command to fail needs its
  // number added.
  return Doc(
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
}

}  // namespace tavonet::tool
