// SPDX-License-Identifier: MIT
// --help footers, manual pages and the bash completion script, from the CLI11 definition and
// the CommandDoc beside it.
#include "command_doc.h"

#include <algorithm>
#include <cctype>
#include <sstream>

#include "cli_messages.h"

namespace tavonet::cli {
namespace {

// Lines of text after the first, indented by indent spaces.
std::string Indented(const std::string& text, const std::string& indent) {
  std::string out;
  for (const char c : text) {
    out += c;
    if (c == '\n') out += indent;
  }
  return out;
}

void Section(std::string& out, const char* title, const std::vector<DocEntry>& entries,
             int column) {
  if (entries.empty()) return;
  out += std::string("\n") + title + ":\n";
  const std::string indent(static_cast<size_t>(column) + 2, ' ');
  for (const DocEntry& e : entries) {
    std::string term = "  " + e.term;
    if (term.size() + 1 > static_cast<size_t>(column) + 2) {
      out += term + "\n" + indent;
    } else {
      out += term + std::string(static_cast<size_t>(column) + 2 - term.size(), ' ');
    }
    out += Indented(e.text, indent) + "\n";
  }
}

// Text as roff: backslashes escaped, a line that would start with a control character guarded.
std::string Roff(const std::string& text) {
  std::string out;
  bool lineStart = true;
  for (const char c : text) {
    if (lineStart && (c == '.' || c == '\'')) out += "\\&";
    lineStart = c == '\n';
    if (c == '\\') {
      out += "\\e";
    } else if (c == '-') {
      out += "\\-";
    } else {
      out += c;
    }
  }
  return out;
}

// A paragraph's line breaks become spaces: roff fills the lines itself.
std::string Filled(const std::string& text) {
  std::string out = text;
  for (char& c : out) {
    if (c == '\n') c = ' ';
  }
  return Roff(out);
}

// A note as --help shows it, as roff paragraphs: a blank line starts a paragraph, and a line
// break that --help's wrapping did not make is kept. A break is kept when the line ends a
// sentence and the next line's first word would still have fitted on it, at the width of the
// note's longest line; the other breaks are wrapping, and roff fills those lines anew. An
// indented line starts a line of its own in roff anyway.
std::string NoteParagraphs(const std::string& note) {
  std::vector<std::string> lines;
  size_t width = 0;
  for (size_t start = 0; start <= note.size();) {
    const size_t end = std::min(note.find('\n', start), note.size());
    lines.push_back(note.substr(start, end - start));
    width = std::max(width, lines.back().size());
    start = end + 1;
  }
  std::string out;
  bool paragraphOpen = false;
  for (size_t i = 0; i < lines.size(); ++i) {
    const std::string& line = lines[i];
    if (line.find_first_not_of(' ') == std::string::npos) {
      paragraphOpen = false;
      continue;
    }
    if (!paragraphOpen) out += ".PP\n";
    paragraphOpen = true;
    out += Roff(line) + "\n";
    if (i + 1 >= lines.size() || lines[i + 1].empty() || lines[i + 1][0] == ' ') continue;
    const std::string& next = lines[i + 1];
    const size_t firstWord = std::min(next.find(' '), next.size());
    const bool endsSentence = std::string(".:!?").find(line.back()) != std::string::npos;
    if (endsSentence && line.size() + 1 + firstWord <= width) out += ".br\n";
  }
  return out;
}

std::string Upper(std::string text) {
  for (char& c : text) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  return text;
}

// Where CLI11 joined a check description to the type name: the first ':' followed by a phrase
// ("FLOAT:NUMBER in 0 to 120"); a type name may hold a colon of its own ("OUTER:INNER").
size_t CheckColon(const std::string& full) {
  for (size_t colon = full.find(':'); colon != std::string::npos; colon = full.find(':', colon + 1)) {
    if (full.find(' ', colon) != std::string::npos) return colon;
  }
  return std::string::npos;
}

// The type name before any check description ("FLOAT:NUMBER in 0 to 120" gives "FLOAT"), and
// the check ("NUMBER in 0 to 120").
std::string TypeName(const CLI::Option& option) {
  const std::string full = option.get_type_name();
  return full.substr(0, CheckColon(full));
}
std::string CheckText(const CLI::Option& option) {
  const std::string full = option.get_type_name();
  const size_t colon = CheckColon(full);
  return colon == std::string::npos ? "" : full.substr(colon + 1);
}

std::string PageName(const CLI::App& command, const PageInfo& info) {
  return command.get_parent() == nullptr ? info.program : info.program + "-" + command.get_name();
}

std::string CommandLine(const CLI::App& command, const PageInfo& info) {
  return command.get_parent() == nullptr ? info.program : info.program + " " + command.get_name();
}

void RoffEntries(std::ostringstream& page, const char* title, const std::vector<DocEntry>& entries,
                 bool boldTerms) {
  if (entries.empty()) return;
  page << ".SH " << title << "\n";
  for (const DocEntry& e : entries) {
    page << ".TP\n" << (boldTerms ? ".B " : "") << Roff(e.term) << "\n" << Filled(e.text) << "\n";
  }
}

}  // namespace

std::string HelpFooter(const CommandDoc& doc) {
  std::string out;
  for (const std::string& note : doc.notes) {
    if (!out.empty()) out += "\n";
    out += note + "\n";
  }
  Section(out, "Environment", doc.environment, 18);
  Section(out, "Files", doc.files, 18);
  if (!doc.examples.empty()) {
    out += "\nExamples:\n";
    for (const DocEntry& e : doc.examples) {
      out += "  " + e.term + "\n      " + Indented(e.text, "      ") + "\n";
    }
  }
  Section(out, "Exit status", doc.exitStatus, 4);
  if (!out.empty() && out.front() == '\n') out.erase(0, 1);
  return out;
}

std::string ManualPage(const CLI::App& command, const CommandDoc& doc, const PageInfo& info) {
  std::ostringstream page;
  const std::string name = PageName(command, info);
  std::string description = command.get_description();
  // "tavonet: discover ..." as the program describes itself: the page's NAME has the name.
  if (description.rfind(info.program + ": ", 0) == 0) description.erase(0, info.program.size() + 2);
  std::string summary = description.substr(0, description.find(". "));
  if (!summary.empty() && summary.back() == '.') summary.pop_back();

  page << ".\\\" Made from " << CommandLine(command, info)
       << "'s own command-line definition; do not edit.\n";
  page << ".TH " << Upper(name) << " 1 \"\" \"" << info.program << " " << info.version
       << "\" \"User Commands\"\n";
  page << ".nh\n";  // no hyphens inside option names and words
  page << ".SH NAME\n" << Roff(name) << " \\- " << Roff(summary) << "\n";

  page << ".SH SYNOPSIS\n.B " << CommandLine(command, info) << "\n";
  std::string synopsis;
  for (const CLI::Option* option : command.get_options()) {
    if (option->get_positional()) synopsis += " \\fI" + option->get_name(true) + "\\fR";
  }
  if (!command.get_subcommands({}).empty()) synopsis += " \\fICOMMAND\\fR";
  synopsis += " [\\fIOPTIONS\\fR]";
  page << synopsis.substr(1) << "\n";

  // A command's description is a phrase ("open a server ..."): a sentence on the page.
  if (!description.empty()) {
    description[0] = static_cast<char>(std::toupper(static_cast<unsigned char>(description[0])));
    if (description.back() != '.') description += ".";
  }
  page << ".SH DESCRIPTION\n" << Filled(description) << "\n";
  for (const std::string& note : doc.notes) page << NoteParagraphs(note);

  if (!command.get_subcommands({}).empty()) {
    page << ".SH COMMANDS\n";
    for (const CLI::App* sub : command.get_subcommands({})) {
      page << ".TP\n.B " << Roff(sub->get_name()) << "\n" << Filled(sub->get_description())
           << "; see\n.BR " << info.program << "-" << sub->get_name() << " (1).\n";
    }
  }

  page << ".SH OPTIONS\n";
  for (const CLI::Option* option : command.get_options()) {
    page << ".TP\n";
    if (option->get_positional()) {
      page << ".I " << option->get_name(true) << "\n";
    } else {
      page << ".B " << Roff(option->get_name(false, true));
      if (TakesValue(*option) && !TypeName(*option).empty()) page << " \\fI" << TypeName(*option) << "\\fR";
      page << "\n";
    }
    std::string text = option->get_description();
    if (!text.empty()) text[0] = static_cast<char>(std::toupper(static_cast<unsigned char>(text[0])));
    const std::string check = CheckText(*option);
    if (!check.empty()) text += " (" + check + ")";
    if (option->get_required()) text += "; required";
    page << Filled(text) << ".\n";
  }

  RoffEntries(page, "EXIT STATUS", doc.exitStatus, true);
  RoffEntries(page, "ENVIRONMENT", doc.environment, true);
  RoffEntries(page, "FILES", doc.files, false);
  if (!doc.examples.empty()) {
    page << ".SH EXAMPLES\n";
    for (const DocEntry& e : doc.examples) {
      page << ".PP\n" << Filled(e.text) << "\n.PP\n.RS\n.nf\n" << Roff(e.term) << "\n.fi\n.RE\n";
    }
  }
  if (!doc.seeAlso.empty()) {
    page << ".SH SEE ALSO\n";
    for (size_t i = 0; i < doc.seeAlso.size(); ++i) {
      const std::string& ref = doc.seeAlso[i];
      const size_t paren = ref.find('(');
      page << ".BR " << Roff(ref.substr(0, paren)) << " " << ref.substr(paren)
           << (i + 1 < doc.seeAlso.size() ? "," : "") << "\n";
    }
  }
  return page.str();
}

std::string BashCompletion(const CLI::App& app) {
  const std::string program = app.get_name();
  std::string function = "_" + program;
  for (char& c : function) {
    if (!std::isalnum(static_cast<unsigned char>(c))) c = '_';
  }
  // Words of one kind of a command, for compgen; each list with a space at both ends.
  struct Words {
    std::string options, fileOptions = " ", dirOptions = " ", valueOptions = " ", positional = "none";
  };
  const auto wordsOf = [](const CLI::App& command) {
    Words w;
    for (const CLI::Option* option : command.get_options()) {
      const std::string type = TypeName(*option);
      if (option->get_positional()) {
        if (type == "DIR") w.positional = "dir";
        if (type == "FILE" && w.positional == "none") w.positional = "file";
        continue;
      }
      for (const std::string& name : option->get_lnames()) {
        const std::string word = "--" + name;
        w.options += (w.options.empty() ? "" : " ") + word;
        if (!TakesValue(*option)) continue;
        std::string& kind = type == "FILE" ? w.fileOptions : type == "DIR" ? w.dirOptions : w.valueOptions;
        kind += word + " ";
      }
      for (const std::string& name : option->get_snames()) w.options += " -" + name;
    }
    return w;
  };
  const auto caseOf = [](const std::string& pattern, const Words& w) {
    return "    " + pattern + ")\n      options=\"" + w.options + "\"\n      files=\"" + w.fileOptions +
           "\" dirs=\"" + w.dirOptions + "\" values=\"" + w.valueOptions + "\" positional=" +
           w.positional + " ;;\n";
  };

  std::string commands;
  for (const CLI::App* sub : app.get_subcommands({})) commands += (commands.empty() ? "" : " ") + sub->get_name();
  Words top = wordsOf(app);
  if (!commands.empty()) top.positional = "commands";
  std::string cases = caseOf("\"\"", top);
  for (const CLI::App* sub : app.get_subcommands({})) cases += caseOf(sub->get_name(), wordsOf(*sub));

  std::string script = R"(# bash completion for PROGRAM, made from its own command-line definition.
FUNCTION() {
  local cur=${COMP_WORDS[COMP_CWORD]} prev=${COMP_WORDS[COMP_CWORD-1]}
  # --option=value: bash makes "=" a word of its own.
  if [[ $cur == = ]]; then
    cur=""
  elif [[ $prev == = ]]; then
    prev=${COMP_WORDS[COMP_CWORD-2]}
  fi
  # The word as the shell will read it: without its backslashes, or its opening quote.
  local typed=$cur
  case $typed in
    \'*|\"*) cur=${typed:1} ;;
    *)
      cur=""
      while [[ -n $typed ]]; do
        [[ $typed == \\* ]] && typed=${typed:1}
        cur+=${typed:0:1}
        typed=${typed:1}
      done ;;
  esac
  # The command: the first word that is neither an option nor the value of one.
  local command="" i top_values="TOPVALUES"
  for ((i = 1; i < COMP_CWORD; i++)); do
    case ${COMP_WORDS[i]} in
      -*) [[ $top_values == *" ${COMP_WORDS[i]} "* ]] && ((i++)) ;;
      *) command=${COMP_WORDS[i]}; break ;;
    esac
  done
  local options files dirs values positional
  case $command in
CASES    *) return ;;
  esac
  # One candidate a line, so that a name with a space stays one.
  case $files in *" $prev "*) mapfile -t COMPREPLY < <(compgen -f -- "$cur"); return ;; esac
  case $dirs in *" $prev "*) mapfile -t COMPREPLY < <(compgen -d -- "$cur"); return ;; esac
  case $values in *" $prev "*) return ;; esac
  if [[ $cur == -* ]]; then
    mapfile -t COMPREPLY < <(compgen -W "$options" -- "$cur")
    return
  fi
  case $positional in
    commands) mapfile -t COMPREPLY < <(compgen -W "COMMANDS" -- "$cur") ;;
    file) mapfile -t COMPREPLY < <(compgen -f -- "$cur") ;;
    dir) mapfile -t COMPREPLY < <(compgen -d -- "$cur") ;;
  esac
}
complete -o filenames -F FUNCTION PROGRAM
)";
  const auto replace = [&script](const std::string& from, const std::string& to) {
    for (size_t at = script.find(from); at != std::string::npos; at = script.find(from, at + to.size())) {
      script.replace(at, from.size(), to);
    }
  };
  replace("TOPVALUES", top.fileOptions + top.dirOptions.substr(1) + top.valueOptions.substr(1));
  replace("CASES", cases);
  replace("COMMANDS", commands);
  replace("FUNCTION", function);
  replace("PROGRAM", program);
  return script;
}

}  // namespace tavonet::cli
