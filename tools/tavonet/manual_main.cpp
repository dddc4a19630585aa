// tavonet-manual: writes tavonet's manual pages (tavonet.1 and tavonet-COMMAND.1) and its bash
// completion script from the tool's own command-line definition, at build time.
//
//   tavonet-manual OUTDIR
#include <cstdio>
#include <fstream>
#include <string>

#include "command_doc.h"
#include "command_line.h"

namespace {

bool Write(const std::string& path, const std::string& text) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out << text;
  out.close();
  if (out) return true;
  std::fprintf(stderr, "tavonet-manual: cannot write %s\n", path.c_str());
  return false;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: tavonet-manual OUTDIR\n");
    return 2;
  }
  const std::string dir = argv[1];
  const auto line = tavonet::tool::MakeCommandLine();
  const tavonet::cli::PageInfo info{"tavonet", TAVONET_VERSION};
  bool ok = Write(dir + "/tavonet.1", tavonet::cli::ManualPage(line->app, line->docs[""], info));
  for (const CLI::App* command : line->app.get_subcommands({})) {
    ok = Write(dir + "/tavonet-" + command->get_name() + ".1",
               tavonet::cli::ManualPage(*command, line->docs[command->get_name()], info)) && ok;
  }
  ok = Write(dir + "/tavonet.bash-completion", tavonet::cli::BashCompletion(line->app)) && ok;
  return ok ? 0 : 1;
}
