// SPDX-License-Identifier: GPL-2.0-or-later
// tavonet's command line and what is made from it: each command's --help holds only the notes
// that apply to it, and its manual page every option and the sections a page needs.
#include <gtest/gtest.h>

#include <cctype>
#include <string>

#include "cli_messages.h"
#include "command_doc.h"
#include "command_line.h"

namespace tavonet::tool {
namespace {

bool Has(const std::string& text, const std::string& part) {
  return text.find(part) != std::string::npos;
}

// The page's text for an option name: roff writes its dashes as "\-".
std::string RoffName(const std::string& name) {
  std::string out;
  for (const char c : name) out += c == '-' ? std::string("\\-") : std::string(1, c);
  return out;
}

TEST(CommandLine, EachCommandsHelpShowsOnlyItsOwnNotes) {
  const auto line = MakeCommandLine();
  struct Case {
    const char* command;
    bool server;       // the SERVER and credentials notes
    bool follow;       // --watch and its exit statuses
    const char* exit;  // an exit status line it must list
    const char* notExit;  // one it must not
  };
  const Case cases[] = {
      {"list", false, false, "  4   the server", "  5   the login"},
      {"info", true, false, "  7   a property", "  8   the image"},
      {"burn", true, true, "  9   the label", "  12  demo"},
      {"job", true, true, "  10  the watched job", "  8   the image"},
      {"watch", true, false, "  130 interrupted", "  8   the image"},
      {"demo", false, false, "  12  demo", "  6   no user name"},
      {"image", false, false, "  13  a folder's image", "  4   the server"},
      {"label", false, false, "  2   bad arguments", "  9   the label"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.command);
    const CLI::App* command = line->app.get_subcommand(c.command);
    const std::string help = command->help();
    EXPECT_EQ(Has(help, "SERVER is HOST:PORT"), c.server) << help;
    EXPECT_EQ(Has(help, "Credentials: --user NAME"), c.server) << help;
    EXPECT_EQ(Has(help, "--watch follows the job's status"), c.follow) << help;
    EXPECT_TRUE(Has(help, "Exit status:\n")) << help;
    EXPECT_TRUE(Has(help, c.exit)) << help;
    EXPECT_FALSE(Has(help, c.notExit)) << help;
    // image and label make files alone: they load no plug-in.
    const bool makesFiles = std::string(c.command) == "image" || std::string(c.command) == "label";
    EXPECT_EQ(Has(help, "TAVONET_LIBRARY"), !makesFiles) << help;
    EXPECT_EQ(Has(help, "TAVONET_PASSWORD"), c.server) << help;
  }
  // watch names every key of its config file and every folder it files images in.
  const std::string watch = line->app.get_subcommand("watch")->help();
  for (const char* part : {"status_http,", "status_token_file,", "DIR/uncertain/"}) {
    EXPECT_TRUE(Has(watch, part)) << part;
  }
  // The program's own help lists the commands and every exit status.
  const std::string help = line->app.help();
  EXPECT_TRUE(Has(help, "  2   bad arguments")) << help;
  EXPECT_TRUE(Has(help, "  130 interrupted")) << help;
  EXPECT_FALSE(Has(help, "SERVER is HOST:PORT")) << help;
}

TEST(CommandLine, ManualPagesHoldEveryOptionAndTheirSections) {
  const auto line = MakeCommandLine();
  const cli::PageInfo info{"tavonet", "9.8.7"};
  std::vector<const CLI::App*> commands = {&line->app};
  for (const CLI::App* sub : line->app.get_subcommands({})) commands.push_back(sub);
  for (const CLI::App* command : commands) {
    const std::string name = command == &line->app ? "" : command->get_name();
    SCOPED_TRACE(name.empty() ? "tavonet" : name);
    const std::string page = cli::ManualPage(*command, line->docs.at(name), info);
    std::string title = name.empty() ? "tavonet" : "tavonet-" + name;
    for (char& ch : title) ch = static_cast<char>(std::toupper(static_cast<unsigned char>(ch)));
    EXPECT_EQ(page.find(".TH " + title + " 1 \"\" \"tavonet 9.8.7\""), page.find(".TH ")) << page;
    for (const char* section : {".SH NAME", ".SH SYNOPSIS", ".SH DESCRIPTION", ".SH OPTIONS",
                                ".SH EXIT STATUS", ".SH ENVIRONMENT", ".SH FILES", ".SH EXAMPLES",
                                ".SH SEE ALSO"}) {
      EXPECT_TRUE(Has(page, std::string(section) + "\n")) << section;
    }
    // image and label make files alone: they load no plug-in.
    EXPECT_EQ(Has(page, "TAVONET_LIBRARY"), name != "image" && name != "label") << page;
    // Every option and positional of the command, as --help lists them.
    for (const CLI::Option* option : command->get_options()) {
      const std::string shown =
          option->get_positional() ? option->get_name(true) : option->get_name(false, true);
      EXPECT_TRUE(Has(page, RoffName(shown))) << shown;
    }
    // No line may start with a roff control character by accident.
    for (size_t at = page.find("\n'"); at != std::string::npos; at = page.find("\n'", at + 1)) {
      ADD_FAILURE() << "a line starts with ': " << page.substr(at + 1, 40);
    }
  }
  // The program's page names each command's own page.
  const std::string page = cli::ManualPage(line->app, line->docs.at(""), info);
  for (const CLI::App* sub : line->app.get_subcommands({})) {
    EXPECT_TRUE(Has(page, ".BR tavonet-" + sub->get_name() + " (1)")) << sub->get_name();
  }
}

TEST(CommandLine, PageTextIsEscapedForRoff) {
  CLI::App app{"tool: does a thing", "tool"};
  app.add_flag("--dry-run", "a backslash \\ and a dash");
  cli::CommandDoc doc;
  doc.notes = {".starts with a dot\nand 'a quote"};
  const std::string page = cli::ManualPage(app, doc, {"tool", "1"});
  EXPECT_TRUE(Has(page, "\\-\\-dry\\-run")) << page;
  EXPECT_TRUE(Has(page, "A backslash \\e and a dash")) << page;
  EXPECT_TRUE(Has(page, "\\&.starts with a dot\nand 'a quote")) << page;
  EXPECT_TRUE(Has(page, ".SH NAME\ntool \\- does a thing\n")) << page;
}

// The page keeps what --help shows: a blank line starts a paragraph, and a line that ends a
// sentence where the next word would have fitted keeps its break; the other breaks only wrap
// the text, and roff fills those lines anew.
TEST(CommandLine, PageKeepsTheParagraphsAndLineBreaksOfHelp) {
  CLI::App app{"tool: does a thing", "tool"};
  cli::CommandDoc doc;
  doc.notes = {"one two three four five six seven eight\n"
               "nine ten.\n"
               "Eleven twelve thirteen fourteen fifteen.\n"
               "Sixteen.\n"
               "\n"
               "Seventeen.",
               "Another note."};
  const std::string page = cli::ManualPage(app, doc, {"tool", "1"});
  EXPECT_TRUE(Has(page, ".SH DESCRIPTION\nDoes a thing.\n"
                        ".PP\none two three four five six seven eight\nnine ten.\n.br\n"
                        "Eleven twelve thirteen fourteen fifteen.\nSixteen.\n"
                        ".PP\nSeventeen.\n"
                        ".PP\nAnother note.\n"))
      << page;
}

// An option that names a file says FILE, which --help shows and by which the completion offers
// file names.
TEST(CommandLine, OptionsThatNameAFileSayFile) {
  const auto line = MakeCommandLine();
  std::vector<const CLI::App*> commands = {&line->app};
  for (const CLI::App* sub : line->app.get_subcommands({})) commands.push_back(sub);
  for (const CLI::App* command : commands) {
    for (const CLI::Option* option : command->get_options()) {
      for (const std::string& name : option->get_lnames()) {
        const bool namesFile = name == "config" || name == "library" || name == "label" ||
                               name == "simulator" ||
                               (name.size() > 5 && name.compare(name.size() - 5, 5, "-file") == 0);
        if (!namesFile) continue;
        SCOPED_TRACE(command->get_name() + " --" + name);
        EXPECT_EQ(option->get_type_name().substr(0, 4), "FILE");
      }
    }
  }
}

TEST(CommandLine, TypeNamesKeepTheirOwnColonApartFromTheCheck) {
  CLI::App app{"tool: does a thing", "tool"};
  std::string ring;
  int page = 0;
  app.add_option("--ring", ring, "a ring")->type_name("OUTER:INNER");
  app.add_option("--page", page, "a page")->check(cli::WholeNumber(1, 9));
  const std::string text = cli::ManualPage(app, {}, {"tool", "1"});
  EXPECT_TRUE(Has(text, ".B \\-\\-ring \\fIOUTER:INNER\\fR\nA ring.\n")) << text;
  EXPECT_TRUE(Has(text, ".B \\-\\-page \\fIINT\\fR\nA page (INT in 1 to 9).\n")) << text;
}

}  // namespace
}  // namespace tavonet::tool
