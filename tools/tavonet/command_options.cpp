// SPDX-License-Identifier: GPL-2.0-or-later
// The option groups several commands share.
#include "command_options.h"

#include "cli_messages.h"
#include "label/label_layout.h"
#include "label/label_template.h"

namespace tavonet::tool {

// Builds the option groups that several commands put together for themselves. Each function
// registers options on a CLI11 subcommand and binds them to fields of the caller's structs, which
// the parse fills in later, so those structs have to outlive the parse. An option that is not
// given leaves its field as it was: the defaults named in the help texts are only words, and the
// real ones are the fields' starting values. Range and syntax checks run during the parse, before
// any command does.
void AddCommonOptions(CLI::App& command, GlobalOptions& global, bool takesServer) {
  command.add_option("--library", global.library, "path of libTavoNET.so")->type_name("FILE");
  if (takesServer) {
    command.add_option("--wait", global.wait, "seconds a SERVER name waits for discovery (default 3)")
        ->check(cli::RealNumber(0, 120));
  }
  command.add_flag("--json", global.json, "machine-readable output on standard output");
  command.add_flag("--library-output", global.libraryLines,
                   "show the plug-in's own diagnostic lines on standard error");
  // CLI11 lists options in the order they were added, so this second test puts the login options
  // last in --help, after the output flags.
  if (takesServer) {
    command.add_option("--user", global.user, "user name to log in with")->type_name("NAME");
    command.add_option("--password-file", global.passwordFile, "file whose first line is the password")
        ->type_name("FILE");
  }
}

// A command takes this group or AddCommonOptions, not both: each adds --json, and CLI11 throws
// when a name is added twice to one command.
void AddFileMakerOptions(CLI::App& command, GlobalOptions& global) {
  command.add_flag("--quiet", global.quiet, "no progress reports");
  command.add_flag("--json", global.json, "machine-readable output on standard output");
}

void AddServerArgument(CLI::App& command, std::string& server) {
  command.add_option("SERVER", server, "server name, address or HOST[:PORT]")->required();
}

void AddFollowOptions(CLI::App& command, bool& watch, WatchOptions& options) {
  command.add_flag("--watch", watch,
                   "follow the job status until it ends, stops changing, or the time limit");
  command.add_option("--interval", options.interval, "seconds between status queries (default 1)")
      ->check(cli::RealNumber(0.1, 60));
  command.add_option("--time-limit", options.timeLimit,
                     "seconds to follow the job at most (default 600)")
      ->check(cli::RealNumber(1, 86400));
  // The three values are checked one by one, not against each other: with --time-limit 20 and a
  // settle time of 30 s, the time limit comes first.
  command.add_option("--settle", options.settle,
                     "stop once the status has not changed for this many seconds (default 30)")
      ->check(cli::RealNumber(1, 86400));
}

void AddDiscOptions(CLI::App& command, DiscOptions& disc) {
  command.add_option("--medium", disc.medium,
                     "capacity of each disc: cd, dvd, dvd-dl, bd, bd-dl or a SIZE (700M, 25G)")
      ->type_name("MEDIUM");
  command.add_option("--volume-id", disc.volumeId,
                     "volume id of a folder's discs (default: the folder's name)")
      ->type_name("ID");
  command.add_flag("--follow-links", disc.followLinks,
                   "store what symbolic links point at, not the links");
  // Neither the date nor the medium has a check here, so the parse accepts any text for them.
  command.add_option("--date", disc.date,
                     "make the image reproducible with this date (seconds since 1970, "
                     "YYYY-MM-DD or YYYY-MM-DDTHH:MM:SSZ; default SOURCE_DATE_EPOCH)")
      ->type_name("DATE");
}

void AddLabelOptions(CLI::App& command, LabelOptions& options, CLI::Option* labelOption) {
  // Wraps a parser as a CLI11 check. The parser is captured by value because the check runs long
  // after this function has returned.
  const auto parsedBy = [](auto parse) {
    return CLI::Validator(
        [parse](std::string& text) {
          std::string why;
          // CLI11 takes an empty string as accepted and anything else as the error message, so a
          // parser that returns false must also fill in why.
          return parse(text, &why) ? std::string() : why;
        },
        "");
  };
  command.add_option("--label-size", options.size,
                     "size of the label bitmap in pixels (default 1400x1400)")
      ->type_name("WxH")
      ->check(parsedBy([](const std::string& t, std::string* why) {
        return label::ParseLabelSize(t, why).has_value();
      }));
  command.add_option("--label-ring", options.ring,
                     "white outside the disc's printable ring: outer and hub diameters in mm")
      ->type_name("OUTER:INNER")
      ->check(parsedBy([](const std::string& t, std::string* why) {
        return label::ParseDiscRing(t, why).has_value();
      }));
  command.add_option("--label-page", options.page, "the page of a PDF label (default 1)")
      ->check(cli::WholeNumber(1, 100000));
  command.add_option("--field", options.fields,
                     "a value for a field of an SVG label template; repeatable")
      ->type_name("NAME=VALUE")
      ->check(parsedBy([](const std::string& t, std::string* why) {
        std::string name, value;
        return label::ParseFieldAssignment(t, &name, &value, why);
      }));
  if (labelOption != nullptr) {
    // A new label option has to be named here too, or it would be accepted without --label. The
    // names must match those added above, since get_option throws on an unknown one.
    for (const char* name : {"--label-size", "--label-ring", "--label-page", "--field"}) {
      command.get_option(name)->needs(labelOption);
    }
  }
}

}  // namespace tavonet::tool
