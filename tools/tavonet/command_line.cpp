// SPDX-License-Identifier: GPL-2.0-or-later
// tavonet's command line from the command table: the program's own options and documentation,
// then a subcommand per row.
#include "command_line.h"

#include "command_notes.h"

namespace tavonet::tool {
namespace {

constexpr char kDescription[] =
    "tavonet: discover burn servers, read their properties, and burn disc images with labels "
    "through the TavoNET plug-in (libTavoNET.so, loaded with dlopen).";

cli::CommandDoc ProgramDoc() {
  cli::CommandDoc doc;
  doc.notes = {"Each command describes itself: tavonet COMMAND --help, or the manual page\n"
               "tavonet-COMMAND(1).",
               kLibraryNote};
  doc.environment = {kPasswordEntry, kLibraryEntry};
  doc.files = {kPluginFile};
  doc.examples = {
      {"tavonet list", "the burn servers that answer on the local network"},
      {"tavonet burn lab-burner disc.iso --label disc.bmp --user alice --watch",
       "burns an image with a label on the server named lab-burner and follows the job"},
      {"tavonet burn lab-burner ~/scans --medium bd --user alice",
       "burns a folder as data discs, as many BD-R as it needs"},
      {"tavonet label disc.svg --field title=Backup --image disc.iso -o preview.png",
       "a preview of the label a burn of disc.iso with the template disc.svg would print"},
  };
  doc.exitStatus = AllExitStatuses();
  for (const CommandRow& row : Commands()) doc.seeAlso.push_back("tavonet-" + std::string(row.name) + "(1)");
  doc.seeAlso.push_back("tavonet-sim(1)");
  return doc;
}

}  // namespace

CommandLine::CommandLine() : app(kDescription, "tavonet") {}

const CommandRow* CommandLine::Parsed() const {
  for (const CommandRow& row : Commands()) {
    if (app.get_subcommand(row.name)->parsed()) return &row;
  }
  return nullptr;
}

std::unique_ptr<CommandLine> MakeCommandLine() {
  auto line = std::make_unique<CommandLine>();
  CommandLine& c = *line;
  CLI::App& app = c.app;

  // --library before --version: its value is in place when --version's callback runs.
  app.add_option("--library", c.values.global.library,
                 "path of libTavoNET.so (with --version: the one to report)")
      ->type_name("FILE");
  // The tool's version and the plug-in's, which is loaded (no client made, so nothing is sent).
  app.add_flag_callback(
      "--version",
      [&c] {
        c.versionAsked = true;
        throw CLI::Success();
      },
      "print the tool's version and the plug-in's (its version and interface version)");
  app.require_subcommand(1);
  app.get_formatter()->column_width(30);

  for (const CommandRow& row : Commands()) {
    CLI::App* command = app.add_subcommand(row.name, row.summary);
    c.docs[row.name] = row.define(*command, c.values);
  }
  c.docs[""] = ProgramDoc();
  // Each command's --help shows only its own notes (set after the commands were added: a
  // command takes its parent's footer when it is made).
  app.footer(cli::HelpFooter(c.docs[""]));
  for (CLI::App* command : app.get_subcommands({})) {
    command->footer(cli::HelpFooter(c.docs[command->get_name()]));
  }
  return line;
}

}  // namespace tavonet::tool
