// tavonet's command line: the CLI11 definition of every command with its options, and the
// documentation beside it from which --help, the manual pages and the bash completion are made.
#ifndef TAVONET_TOOLS_TAVONET_COMMAND_LINE_H
#define TAVONET_TOOLS_TAVONET_COMMAND_LINE_H

#include <CLI/CLI.hpp>

#include <map>
#include <memory>
#include <string>

#include "command_doc.h"
#include "commands.h"
#include "image_command.h"
#include "watch_command.h"

namespace tavonet::tool {

struct CommandLine {
  CommandLine();
  CommandLine(const CommandLine&) = delete;
  CommandLine& operator=(const CommandLine&) = delete;

  // The values the parse fills in.
  GlobalOptions global;
  BurnOptions burn;
  JobOptions job;
  LabelCommandOptions label;
  DemoOptions demo;
  ImageCommandOptions image;
  HotFolderOptions hotFolder;
  std::string server;  // info's SERVER
  bool versionAsked = false;

  CLI::App app;
  CLI::App* list = nullptr;
  CLI::App* info = nullptr;
  CLI::App* burnCommand = nullptr;
  CLI::App* imageCommand = nullptr;
  CLI::App* jobCommand = nullptr;
  CLI::App* labelCommand = nullptr;
  CLI::App* watchCommand = nullptr;
  CLI::App* demoCommand = nullptr;
  // Each command's documentation ("" is the program's own); --help shows it as its footer.
  std::map<std::string, cli::CommandDoc> docs;
};

// The command line, each command with only the notes, environment and exit statuses that
// apply to it.
std::unique_ptr<CommandLine> MakeCommandLine();

}  // namespace tavonet::tool

#endif  // TAVONET_TOOLS_TAVONET_COMMAND_LINE_H
