// SPDX-License-Identifier: MIT
// The built libTavoNET.so: exactly the eight exports in its dynamic symbol table, and what each
// returns when a host calls it through dlsym.
#include <cstdio>
#include <cstring>
#include <memory>
#include <set>
#include <sstream>
#include <string>

#include <gtest/gtest.h>

#include "plugin_loader.h"
#include "udp_responder.h"

namespace {

using tavonet::testing::PluginLoader;

// The defined dynamic symbols, from `nm -D --defined-only`.
std::set<std::string> DefinedDynamicSymbols(const char* library) {
  std::set<std::string> names;
  const std::string command = std::string(TAVONET_NM) + " -D --defined-only '" + library + "'";
  FILE* pipe = ::popen(command.c_str(), "r");
  if (pipe == nullptr) return names;
  char line[1024];
  while (std::fgets(line, sizeof line, pipe) != nullptr) {
    std::istringstream fields(line);
    std::string address, type, name;
    if (fields >> address >> type >> name) names.insert(name);
  }
  ::pclose(pipe);
  return names;
}

TEST(PluginExports, ExactlyTheEightFunctionsAreVisible) {
  const std::set<std::string> expected = {
      "TAVO_PLUGIN_GetVersion",          "TAVO_PLUGIN_GetInterfaceVersion",
      "TAVO_PLUGIN_GetPluginName",       "TAVO_PLUGIN_GetPluginType",
      "TAVO_PLUGIN_SetInterfaceVersion", "TAVO_PLUGIN_SetVendorInformations",
      "TavoNETInterface_Create",         "TAVO_PLUGIN_GetErrorMessage",
  };
  EXPECT_EQ(expected, DefinedDynamicSymbols(TAVONET_PLUGIN_PATH));
}

TEST(PluginExports, ValuesAsAHostSeesThem) {
  PluginLoader plugin(TAVONET_PLUGIN_PATH);
  ASSERT_TRUE(plugin.ok()) << plugin.error();
  const auto& e = plugin.exports();
  EXPECT_EQ(0x10000, e.getVersion());
  EXPECT_EQ(2, e.getInterfaceVersion());
  ASSERT_NE(nullptr, e.getPluginName());
  EXPECT_STREQ("TavoNET", e.getPluginName());
  EXPECT_EQ(e.getPluginName(), e.getPluginType());  // the same pointer

  // The setters read nothing.
  e.setInterfaceVersion(-1);
  e.setVendorInformations(nullptr);
  e.setVendorInformations("any vendor");
  EXPECT_EQ(2, e.getInterfaceVersion());

  struct Case {
    uint32_t code;
    const char* message;
  };
  const Case messages[] = {
      {0x00000000u, "No failure occured during the last operation."},
      {0x10100001u, "The server we are trying to connect to may be down or unreachable."},
      {0x10000004u,
       "A failure occured while building the MD5 digest authentication for the current request."},
      {0x10FFFFFFu, "Unknown failure."},
      {0xFFFFFFFFu, "Unknown failure."},
  };
  for (const Case& c : messages) {
    SCOPED_TRACE(c.code);
    ASSERT_NE(nullptr, e.getErrorMessage(c.code));
    EXPECT_STREQ(c.message, e.getErrorMessage(c.code));
  }
}

TEST(PluginExports, RootObjectIsCreatedAndDeletedThroughItsDestructor) {
  TAVONET_REQUIRE_PRIVATE_NETWORK();  // creating the root broadcasts at once
  PluginLoader plugin(TAVONET_PLUGIN_PATH);
  ASSERT_TRUE(plugin.ok()) << plugin.error();
  std::unique_ptr<tavonet::ClientInterface> root(plugin.exports().create());
  ASSERT_NE(nullptr, root);
  std::unique_ptr<tavonet::ServerInfoList> list(root->GetServerList());
  ASSERT_NE(nullptr, list);
  EXPECT_EQ(nullptr, list->GetItem(-1));
  EXPECT_EQ(nullptr, list->GetItem(list->GetCount()));
  list.reset();
  root.reset();
}

}  // namespace
