// SPDX-License-Identifier: MIT
// What both tools share about their command lines: number checks whose failures read plainly,
// whether an option takes a value, and the option parser's errors turned into one line for
// "PROGRAM: LINE".
#ifndef TAVONET_TOOLS_COMMON_CLI_MESSAGES_H
#define TAVONET_TOOLS_COMMON_CLI_MESSAGES_H

#include <CLI/CLI.hpp>

#include <cerrno>
#include <cmath>
#include <cstdlib>
#include <functional>
#include <string>
#include <vector>

namespace tavonet::cli {

// A number check: "'abc' is not a number", "'0' is not from 1 to 9999". The parser prefixes
// the option's name ("--copies: ...").
inline CLI::Validator Number(double low, double high, bool whole) {
  const auto text = [](double v) {
    std::string s = std::to_string(v);
    if (s.find('.') != std::string::npos) {
      while (s.back() == '0') s.pop_back();
      if (s.back() == '.') s.pop_back();
    }
    return s;
  };
  const std::string range = text(low) + " to " + text(high);
  CLI::Validator check(
      [=](std::string& input) -> std::string {
        errno = 0;
        char* end = nullptr;
        const double value = input.empty() ? 0 : std::strtod(input.c_str(), &end);
        const bool number = !input.empty() && end != nullptr && *end == '\0' && errno == 0 &&
                            std::isfinite(value) &&
                            (!whole || input.find_first_of(".eExXpP") == std::string::npos);
        if (!number && whole && end != nullptr && *end == '\0' && std::isfinite(value)) {
          return "'" + input + "' is not a whole number";
        }
        if (!number) return "'" + input + "' is not a number";
        if (value < low || value > high) return "'" + input + "' is not from " + range;
        return std::string();
      },
      // A range as wide as the type's says nothing in --help.
      high >= 2147483647.0 ? std::string() : (whole ? "INT in " : "NUMBER in ") + range);
  return check;
}
inline CLI::Validator WholeNumber(long long low, long long high) {
  return Number(static_cast<double>(low), static_cast<double>(high), true);
}
inline CLI::Validator RealNumber(double low, double high) { return Number(low, high, false); }

// Whether option takes a value on the command line: a flag expects none (its expected count is
// 0; its type size stays 1), an option one or more.
inline bool TakesValue(const CLI::Option& option) { return option.get_items_expected_max() != 0; }

namespace detail {

inline bool StartsWith(const std::string& text, const std::string& start) {
  return text.compare(0, start.size(), start) == 0;
}

// The words after "not expected: " in an ExtrasError.
inline std::string Extras(const std::string& message) {
  const size_t at = message.find("expected: ");
  return at == std::string::npos ? message : message.substr(at + 10);
}

inline std::string OneLine(std::string text) {
  for (char& c : text) {
    if (c == '\n' || c == '\r') c = ' ';
  }
  while (!text.empty() && text.back() == ' ') text.pop_back();
  if (!text.empty() && text[0] >= 'A' && text[0] <= 'Z' &&
      (text.size() < 2 || !(text[1] >= 'A' && text[1] <= 'Z'))) {
    text[0] = static_cast<char>(text[0] - 'A' + 'a');
  }
  return text;
}

}  // namespace detail

// The one line (without the program's name) that says what is wrong with the arguments.
// app is the top-level App after a failed parse; args are the program's arguments (argv[1..]).
inline std::string ParseErrorLine(const CLI::App& app, const CLI::ParseError& error,
                                  const std::vector<std::string>& args) {
  using detail::StartsWith;
  std::string message = error.what();
  std::string help = "see '" + app.get_name() + " --help'";

  // The deepest subcommand that was parsed names the command in the message.
  const CLI::App* command = &app;
  for (bool deeper = true; deeper;) {
    deeper = false;
    for (const CLI::App* sub : command->get_subcommands()) {
      if (sub->parsed()) {
        command = sub;
        deeper = true;
        break;
      }
    }
  }
  // " for burn" after a message about a command's arguments; "" for the program's own.
  const std::string forCommand = command == &app ? "" : " for " + command->get_name();
  const std::string commandName = command == &app ? app.get_name() : command->get_name();
  if (command != &app) help = "see '" + app.get_name() + " " + command->get_name() + " --help'";

  // A program with commands and none given: the first word that is no option is an unknown one.
  if (!app.get_subcommands({}).empty() && command == &app) {
    for (size_t i = 0; i < args.size(); ++i) {
      const std::string& arg = args[i];
      if (arg.empty() || arg[0] != '-') return "unknown command '" + arg + "'";
      const CLI::Option* option = app.get_option_no_throw(arg.substr(0, arg.find('=')));
      if (option == nullptr) return "unknown option '" + arg.substr(0, arg.find('=')) + "'; " + help;
      // The program's own option's value is no command.
      if (TakesValue(*option) && arg.find('=') == std::string::npos) ++i;
    }
    if (StartsWith(message, "A subcommand is required") || StartsWith(message, "Requires at least")) {
      std::string names;
      for (const CLI::App* sub : app.get_subcommands({})) {
        names += (names.empty() ? "" : ", ") + sub->get_name();
      }
      return "a command is required (" + names + "); " + help;
    }
  }
  if (dynamic_cast<const CLI::ExtrasError*>(&error) != nullptr) {
    // An unknown option is named before the value that followed it, in whatever order the
    // parser lists them.
    const std::string extras = detail::Extras(message);
    std::string first = extras.substr(0, extras.find(' '));
    for (const std::string& arg : args) {
      if (StartsWith(arg, "-") && arg != "--" && (" " + extras + " ").find(" " + arg + " ") != std::string::npos) {
        first = arg;
        break;
      }
    }
    if (StartsWith(first, "-")) return "unknown option '" + first + "'" + forCommand + "; " + help;
    return "unexpected argument '" + first + "'" + forCommand + "; " + help;
  }
  if (dynamic_cast<const CLI::RequiredError*>(&error) != nullptr) {
    const size_t at = message.find(" is required");
    if (at != std::string::npos) {
      return commandName + " needs " + message.substr(0, at) + "; " + help;
    }
  }
  if (dynamic_cast<const CLI::ArgumentMismatch*>(&error) != nullptr) {
    const size_t colon = message.find(':');
    if (colon != std::string::npos && message.find("At Most 1 required") != std::string::npos) {
      return message.substr(0, colon) + " is given more than once";
    }
    if (colon != std::string::npos && message.find(" missing") != std::string::npos) {
      return message.substr(0, colon) + " needs a value";
    }
  }
  if (dynamic_cast<const CLI::ConversionError*>(&error) != nullptr &&
      StartsWith(message, "Could not convert: ")) {
    const std::string rest = message.substr(19);
    const size_t eq = rest.find(" = ");
    if (eq != std::string::npos) {
      return rest.substr(0, eq) + ": '" + rest.substr(eq + 3) + "' is not a usable value";
    }
  }
  if (dynamic_cast<const CLI::ValidationError*>(&error) != nullptr) {
    // "NAME: NAME must ..." from a check that names its value itself.
    const size_t colon = message.find(": ");
    if (colon != std::string::npos &&
        StartsWith(message.substr(colon + 2), message.substr(0, colon) + " ")) {
      return message.substr(colon + 2);
    }
  }
  return detail::OneLine(message);
}

// Parses; on a parse error prints help (status 0) or "PROGRAM: LINE" (status usageStatus),
// after handing LINE to onError when one is given. Returns -1 when the parse succeeded.
inline int Parse(CLI::App& app, int argc, char** argv, int usageStatus,
                 const std::function<void(const std::string&)>& onError = nullptr) {
  try {
    app.parse(argc, argv);
  } catch (const CLI::Success& e) {
    app.exit(e);
    return 0;
  } catch (const CLI::ParseError& e) {
    std::vector<std::string> args(argv + 1, argv + argc);
    const std::string line = ParseErrorLine(app, e, args);
    if (onError) onError(line);
    std::fflush(stdout);
    std::fprintf(stderr, "%s: %s\n", app.get_name().c_str(), line.c_str());
    return usageStatus;
  }
  return -1;
}

}  // namespace tavonet::cli

#endif  // TAVONET_TOOLS_COMMON_CLI_MESSAGES_H
