// SPDX-License-Identifier: MIT
// A command's documentation beside its CLI11 definition, and what is made of both: the --help
// footer, the manual page (roff) and the bash completion script. Help, page and completion come
// from the same App and CommandDoc, so they cannot say different things.
#ifndef TAVONET_TOOLS_COMMON_COMMAND_DOC_H
#define TAVONET_TOOLS_COMMON_COMMAND_DOC_H

#include <CLI/CLI.hpp>

#include <string>
#include <vector>

namespace tavonet::cli {

// A term and its text: an environment variable, a file, an example command line, an exit status.
struct DocEntry {
  std::string term;
  std::string text;
};

struct CommandDoc {
  // Paragraphs after the description, as --help shows them. A note may hold several,
  // separated by a blank line; the page keeps those, and the line breaks inside one that do not
  // just wrap the text (a sentence ended where the next word would have fitted).
  std::vector<std::string> notes;
  std::vector<DocEntry> environment;
  std::vector<DocEntry> files;
  std::vector<DocEntry> examples;    // term: the command line
  std::vector<DocEntry> exitStatus;  // term: the status
  std::vector<std::string> seeAlso;  // "tavonet(1)"
};

// The --help footer: the notes, then "Environment:", "Files:", "Examples:" and "Exit status:".
std::string HelpFooter(const CommandDoc& doc);

// Where a page belongs.
struct PageInfo {
  std::string program;  // "tavonet"
  std::string version;  // "1.0.0"
};

// The manual page of command (app itself, or one of its subcommands): NAME, SYNOPSIS,
// DESCRIPTION, COMMANDS (the subcommands of a program that has them), OPTIONS (every option
// and positional with its description), EXIT STATUS, ENVIRONMENT, FILES, EXAMPLES, SEE ALSO.
// A subcommand's page is named PROGRAM-COMMAND.
std::string ManualPage(const CLI::App& command, const CommandDoc& doc, const PageInfo& info);

// A bash completion script for app and its subcommands: commands, each one's options, and file
// or folder names for options and positionals whose type name is FILE or DIR (every option that
// names a file gives FILE as its type name: that is the rule the completion follows). Names
// with spaces or other special characters are one candidate each, quoted by bash.
std::string BashCompletion(const CLI::App& app);

}  // namespace tavonet::cli

#endif  // TAVONET_TOOLS_COMMON_COMMAND_DOC_H
