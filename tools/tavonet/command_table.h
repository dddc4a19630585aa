// SPDX-License-Identifier: GPL-2.0-or-later
// tavonet's commands, a row each: the name, the summary, how its arguments and options are
// added (with the documentation its --help footer, its manual page and the bash completion are
// made from) and how it runs. main, --help, tavonet-manual and the packages' page list all read
// it: a new command is a row here, its definition below, and files of its own.
#ifndef TAVONET_TOOLS_TAVONET_COMMAND_TABLE_H
#define TAVONET_TOOLS_TAVONET_COMMAND_TABLE_H

#include <CLI/CLI.hpp>

#include <string>
#include <vector>

#include "command_doc.h"
#include "commands.h"
#include "image_command.h"
#include "watch_command.h"

namespace tavonet::tool {

// What a parse fills in: the options the commands share, and each command's own.
struct CommandValues {
  GlobalOptions global;
  std::string server;  // info's SERVER
  BurnOptions burn;
  ImageCommandOptions image;
  JobOptions job;
  LabelCommandOptions label;
  HotFolderOptions hotFolder;
  DemoOptions demo;
};

struct CommandRow {
  const char* name;     // the word after "tavonet", and the manual page tavonet-NAME(1)
  const char* summary;  // its line in tavonet --help, and its manual page's NAME
  // Adds the command's arguments and options to command (a subcommand of that name and
  // summary), their values going into values, and returns its documentation: the notes,
  // environment, files, examples, exit statuses and related pages of its --help footer and
  // manual page. An argument that names a file or a folder has the type name FILE or DIR, by
  // which the completion offers file or folder names.
  cli::CommandDoc (*define)(CLI::App& command, CommandValues& values);
  // Runs the parsed command: its exit status; a failure throws ToolError.
  int (*run)(const CommandValues& values);
};

// Every command, in the order tavonet --help lists them.
const std::vector<CommandRow>& Commands();

// Each command's definition (list_command_line.cpp, info_command_line.cpp, ...).
cli::CommandDoc DefineList(CLI::App& command, CommandValues& values);
cli::CommandDoc DefineInfo(CLI::App& command, CommandValues& values);
cli::CommandDoc DefineBurn(CLI::App& command, CommandValues& values);
cli::CommandDoc DefineImage(CLI::App& command, CommandValues& values);
cli::CommandDoc DefineJob(CLI::App& command, CommandValues& values);
cli::CommandDoc DefineLabel(CLI::App& command, CommandValues& values);
cli::CommandDoc DefineWatch(CLI::App& command, CommandValues& values);
cli::CommandDoc DefineDemo(CLI::App& command, CommandValues& values);

}  // namespace tavonet::tool

#endif  // TAVONET_TOOLS_TAVONET_COMMAND_TABLE_H
