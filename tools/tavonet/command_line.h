// SPDX-License-Identifier: GPL-2.0-or-later
// tavonet's command line: the program's own options and a subcommand for each row of the
// command table, with the documentation from which --help, the manual pages and the bash
// completion are made.
#ifndef TAVONET_TOOLS_TAVONET_COMMAND_LINE_H
#define TAVONET_TOOLS_TAVONET_COMMAND_LINE_H

#include <CLI/CLI.hpp>

#include <map>
#include <memory>
#include <string>

#include "command_doc.h"
#include "command_table.h"

namespace tavonet::tool {

struct CommandLine {
  CommandLine();
  CommandLine(const CommandLine&) = delete;
  CommandLine& operator=(const CommandLine&) = delete;

  // The row of the command the parse chose; null when none was (--version alone).
  const CommandRow* Parsed() const;

  // The values the parse fills in.
  CommandValues values;
  bool versionAsked = false;

  CLI::App app;
  // Each command's documentation ("" is the program's own); --help shows it as its footer.
  std::map<std::string, cli::CommandDoc> docs;
};

// The command line, each command with only the notes, environment and exit statuses that
// apply to it.
std::unique_ptr<CommandLine> MakeCommandLine();

}  // namespace tavonet::tool

#endif  // TAVONET_TOOLS_TAVONET_COMMAND_LINE_H
