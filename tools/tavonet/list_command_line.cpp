// SPDX-License-Identifier: GPL-2.0-or-later
// tavonet list: its options and documentation.
#include "command_notes.h"
#include "command_options.h"
#include "command_table.h"

namespace tavonet::tool {

// Adds the shared options to the list command, bound to values.global, and returns its
// documentation. No option is specific to this command. The text separates an empty result, which
// is no failure, from a request that could not be sent, which is one.
cli::CommandDoc DefineList(CLI::App& command, CommandValues& values) {
  AddCommonOptions(command, values.global, false);
  return Doc(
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
}

}  // namespace tavonet::tool
