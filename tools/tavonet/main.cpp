// SPDX-License-Identifier: GPL-2.0-or-later
// tavonet: a host for the TavoNET plug-in on the command line. It loads libTavoNET.so with
// dlopen, as a burning application does, and lists, inspects and burns on burn servers.
#include <CLI/CLI.hpp>

#include <cstdio>
#include <exception>
#include <new>
#include <memory>
#include <string>
#include <vector>

#include "cli_messages.h"
#include "command_line.h"
#include "console.h"
#include "failure_report.h"
#include "plugin_library.h"
#include "text.h"
#include "tool_error.h"

namespace {

// "tavonet VERSION" and the plug-in that would be used (the one --library names, if any): its
// path, name, version and interface version; status 3 when it cannot be loaded. --version
// takes no command and no other argument.
int PrintVersion(const tavonet::tool::CommandLine& c) {
  using namespace tavonet::tool;
  std::vector<std::string> extra = c.app.remaining();
  for (const CLI::App* command : c.app.get_subcommands()) extra.insert(extra.begin(), command->get_name());
  if (!extra.empty()) {
    std::fprintf(stderr, "tavonet: --version takes no command or argument, not '%s'; see 'tavonet --help'\n",
                 tavonet::tool::Printable(extra.front()).c_str());
    return kExitUsage;
  }
  std::printf("tavonet %s\n", TAVONET_VERSION);
  std::fflush(stdout);
  try {
    const PluginLibrary library(c.values.global.library);
    std::printf("plug-in %s: %s, version 0x%X, interface version %d\n", library.Path().c_str(),
                library.Name().c_str(), static_cast<unsigned>(library.Version()),
                library.InterfaceVersion());
    return kExitOk;
  } catch (const ToolError& e) {
    std::fprintf(stderr, "tavonet: %s\n", e.what());
    return e.Status();
  }
}

// The failure's line on standard error, and under --json its object on standard output.
int Fail(const tavonet::tool::ToolError& error, bool json) {
  using namespace tavonet::tool;
  std::fflush(Out());
  if (json && !error.Reported()) PrintFailureJson(error);
  EndErrorLine();  // after the "^C" a terminal echoed
  std::fprintf(stderr, "tavonet: %s\n", error.what());
  return error.Status();
}

}  // namespace

int main(int argc, char** argv) {
  using namespace tavonet::tool;

  // A password given as an argument is refused before the parser could echo it back.
  for (int i = 1; i < argc; ++i) {
    const std::string arg = argv[i];
    if ((arg.rfind("--password", 0) == 0 && arg.rfind("--password-file", 0) != 0) ||
        arg.rfind("--pass=", 0) == 0 || arg == "--pass") {
      std::fprintf(stderr,
                   "tavonet: passwords are not taken from the command line; use "
                   "--password-file FILE, TAVONET_PASSWORD or the prompt\n");
      return kExitUsage;
    }
  }

  std::unique_ptr<CommandLine> line;
  try {
    line = MakeCommandLine();
  } catch (const std::exception& e) {
    std::fprintf(stderr, "tavonet: unexpected failure: %s\n", e.what());
    return kExitInternal;
  }
  CommandLine& c = *line;
  // Help goes to standard output; every argument error is one "tavonet: ..." line, and under
  // --json a JSON object too.
  bool jsonAsked = false;
  for (int i = 1; i < argc && std::string(argv[i]) != "--"; ++i) {
    jsonAsked = jsonAsked || std::string(argv[i]) == "--json";
  }
  const auto argumentError = [&](const std::string& text) {
    if (jsonAsked) PrintFailureJson(ToolError(kExitUsage, text));
  };
  if (const int code = tavonet::cli::Parse(c.app, argc, argv, kExitUsage, argumentError);
      code >= 0) {
    return c.versionAsked ? PrintVersion(c) : code;
  }

  const GlobalOptions& global = c.values.global;
  DivertLibraryOutput(global.libraryLines);
  try {
    if (const CommandRow* command = c.Parsed()) return command->run(c.values);
  } catch (const ToolError& e) {
    return Fail(e, global.json);
  } catch (const std::bad_alloc&) {
    return Fail(ToolError(kExitInternal, "out of memory"), global.json);
  } catch (const std::exception& e) {
    return Fail(ToolError(kExitInternal, std::string("unexpected failure: ") + e.what()),
                global.json);
  }
  return kExitUsage;
}
