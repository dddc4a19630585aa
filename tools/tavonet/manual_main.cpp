// SPDX-License-Identifier: GPL-2.0-or-later
// tavonet-manual: writes tavonet's manual pages (tavonet.1 and tavonet-COMMAND.1, a page per
// row of the command table) and its bash completion script from the tool's own command-line
// definition, at build time, and the list of the pages it wrote (tavonet.pages, one file name a
// line), by which the build compresses and installs them.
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
  std::string pages = "tavonet.1\n";
  bool ok = Write(dir + "/tavonet.1", tavonet::cli::ManualPage(line->app, line->docs[""], info));
  for (const tavonet::tool::CommandRow& row : tavonet::tool::Commands()) {
    const std::string page = "tavonet-" + std::string(row.name) + ".1";
    ok = Write(dir + "/" + page, tavonet::cli::ManualPage(*line->app.get_subcommand(row.name),
                                                          line->docs[row.name], info)) &&
         ok;
    pages += page + "\n";
  }
  ok = Write(dir + "/tavonet.bash-completion", tavonet::cli::BashCompletion(line->app)) && ok;
  ok = Write(dir + "/tavonet.pages", pages) && ok;
  return ok ? 0 : 1;
}
