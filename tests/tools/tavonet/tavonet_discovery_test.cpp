// SPDX-License-Identifier: GPL-2.0-or-later
// tavonet with discovery, each run in a private network namespace of its own (the simulator
// answers the plug-in's broadcast on UDP port 5000 there): list, a server named by its
// discovered address, and the demo.
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <signal.h>

#include <cerrno>

#include "tool_fixture.h"

namespace tavonet::testing {
namespace {

using nlohmann::json;

// The namespace's veth address: the broadcast's source, and an address HTTP can be bound to.
constexpr char kNamespaceAddress[] = "10.211.0.1";

class ToolDiscoveryTest : public ::testing::Test {
 protected:
  void SetUp() override { TAVONET_REQUIRE_NETNS(); }
};

TEST_F(ToolDiscoveryTest, ListPrintsTheTableAndJson) {
  Sim sim({"--bind", kNamespaceAddress, "--server-number", "7", "--server-flag", "0"}, true);
  ASSERT_TRUE(sim.Started()) << sim.Log();
  const std::string port = std::to_string(sim.Port());

  const ProcessResult table = RunTool({"list"});
  ASSERT_EQ(table.exitCode, 0) << table.err;
  const std::string pad(5 - std::min<size_t>(5, port.size()), ' ');
  EXPECT_EQ(table.out, std::string("NAME        ADDRESS     ") + " PORT  NUMBER  FLAG\n" +
                           "10.211.0.1  10.211.0.1  " + pad + port + "       7  no\n");

  const ProcessResult list = RunTool({"list", "--json"});
  ASSERT_EQ(list.exitCode, 0) << list.err;
  EXPECT_EQ(json::parse(list.out), json::parse(R"([{"name": "10.211.0.1", "address": "10.211.0.1",
      "port": )" + port + R"(, "number": 7, "flag": false}])"));
}

// The simulator answers discovery from the address its HTTP listens on, so every server that
// list shows opens by the name and by the address shown: on loopback (the default, as the README
// starts it) and on any address.
TEST_F(ToolDiscoveryTest, ListedServersOpenByTheNameAndTheAddressShown) {
  for (const char* bind : {"127.0.0.1", "0.0.0.0"}) {
    SCOPED_TRACE(bind);
    Sim sim({"--bind", bind}, true);
    ASSERT_TRUE(sim.Started()) << sim.Log();
    const ProcessResult list = RunTool({"list", "--json"});
    ASSERT_EQ(list.exitCode, 0) << list.err;
    const json servers = json::parse(list.out);
    ASSERT_EQ(servers.size(), 1u) << list.out;
    EXPECT_EQ(servers[0]["port"], sim.Port());
    if (std::string(bind) != "0.0.0.0") {
      EXPECT_EQ(servers[0]["address"], bind);
    }
    for (const char* key : {"name", "address"}) {
      const std::string shown = servers[0][key];
      const ProcessResult info = RunTool({"info", shown, "--json", "--wait", "5"});
      ASSERT_EQ(info.exitCode, 0) << key << " " << shown << ": " << info.err;
      EXPECT_EQ(json::parse(info.out)["port"], sim.Port());
      EXPECT_EQ(info.err, "") << "opened without falling back to port 80";
    }
  }
}

TEST_F(ToolDiscoveryTest, ListWithoutServersIsEmpty) {
  const ProcessResult table = RunTool({"list"});
  EXPECT_EQ(table.exitCode, 0);
  EXPECT_EQ(table.out, "");
  EXPECT_EQ(table.err, "tavonet: no burn server answered the discovery round\n");
  const ProcessResult list = RunTool({"list", "--json"});
  EXPECT_EQ(list.exitCode, 0);
  EXPECT_EQ(list.out, "[]\n");
}

// In a namespace of its own with loopback only, ACE finds no interface to broadcast on and the
// discovery socket cannot open: list says discovery could not send, and fails; so does a
// command that looks a server up by name.
TEST_F(ToolDiscoveryTest, ListSaysWhenDiscoveryCouldNotSend) {
  const std::string loopbackOnly = "ip link set lo up && exec \"$0\" \"$@\"";
  const ProcessResult probe = RunProcess({"unshare", "-n", "sh", "-c", loopbackOnly, "true"});
  if (probe.exitCode != 0) GTEST_SKIP() << "no nested network namespace: " << probe.err;
  const std::string line =
      "tavonet: discovery could not send its request (the broadcast socket could not be opened, "
      "or every send failed); no server could answer\n";
  const ProcessResult table = RunProcess(
      {"unshare", "-n", "sh", "-c", loopbackOnly, ToolPath(), "list"}, {{"TAVONET_LIBRARY", PluginPath()}});
  EXPECT_EQ(table.exitCode, 4);
  EXPECT_EQ(table.out, "");
  EXPECT_EQ(table.err, line);
  const ProcessResult list = RunProcess({"unshare", "-n", "sh", "-c", loopbackOnly, ToolPath(),
                                         "list", "--json"},
                                        {{"TAVONET_LIBRARY", PluginPath()}});
  EXPECT_EQ(list.exitCode, 4);
  EXPECT_EQ(list.err, line);
  const json failure = json::parse(list.out);
  EXPECT_EQ(failure["exit_status"], 4);
  EXPECT_EQ(failure["error"], line.substr(9, line.size() - 10));
  // A server named for discovery to find is not said to have stayed silent either.
  const ProcessResult named = RunProcess(
      {"unshare", "-n", "sh", "-c", loopbackOnly, ToolPath(), "info", "no/such", "--wait", "0"},
      {{"TAVONET_LIBRARY", PluginPath()}});
  EXPECT_EQ(named.exitCode, 4);
  EXPECT_EQ(named.err,
            "tavonet: discovery could not send its request, so no server named no/such was found, "
            "and it is not a usable HOST[:PORT]\n");
}

TEST_F(ToolDiscoveryTest, InfoOpensAServerByItsDiscoveredAddress) {
  Sim sim({"--bind", kNamespaceAddress, "--location", "Room 12"}, true);
  ASSERT_TRUE(sim.Started()) << sim.Log();
  const ProcessResult r = RunTool({"info", kNamespaceAddress, "--json", "--wait", "5"});
  ASSERT_EQ(r.exitCode, 0) << r.err;
  const json got = json::parse(r.out);
  EXPECT_EQ(got["server"], std::string(kNamespaceAddress) + " (" + kNamespaceAddress + ":" +
                               std::to_string(sim.Port()) + ")");
  EXPECT_EQ(got["location"], "Room 12");
  EXPECT_EQ(got["port"], sim.Port());
}

TEST_F(ToolDiscoveryTest, DemoRunsTheMainJobAndStopsItsSimulator) {
  const ProcessResult r = RunTool({"demo", "--quiet", "--simulator", SimPath()}, {}, 90.0);
  ASSERT_EQ(r.exitCode, 0) << r.out << r.err;
  const std::vector<std::string> lines = Lines(r.out);
  ASSERT_GE(lines.size(), 8u) << r.out;
  // The tests run in the private namespace, and the demo says so.
  EXPECT_EQ(lines[0],
            "tavonet demo: this sends one discovery broadcast (UDP port 5000) to find the simulator");
  EXPECT_EQ(lines[2], "so the broadcast reaches only that simulator and never a real network.");
  // What it discovered is what it opens: the simulator answers from its HTTP address.
  EXPECT_NE(r.out.find(" at 127.0.0.1:"), std::string::npos) << r.out;
  EXPECT_NE(r.out.find("(number 1, flag set)\n  (a server's discovery reply names its HTTP port, "
                       "a recorder number"),
            std::string::npos)
      << r.out;
  EXPECT_NE(r.out.find("), the discovered address\n"), std::string::npos) << r.out;
  EXPECT_NE(r.out.find("\nlogged in as demo\n"), std::string::npos) << r.out;
  EXPECT_NE(r.out.find(": 4 (done) after "), std::string::npos) << r.out;
  EXPECT_EQ(lines.back().rfind("summary: job 1 on ", 0), 0u) << lines.back();
  EXPECT_NE(lines.back().find("(127.0.0.1:"), std::string::npos) << lines.back();
  EXPECT_NE(lines.back().find("final status 4 (done); the simulator's spool holds both files "
                              "unchanged"),
            std::string::npos)
      << lines.back();
  EXPECT_EQ(r.err, "");

  // "started tavonet-sim (pid N) ...": that process is gone once the demo has ended.
  const size_t at = r.out.find("(pid ");
  ASSERT_NE(at, std::string::npos);
  const pid_t pid = static_cast<pid_t>(std::atoi(r.out.c_str() + at + 5));
  ASSERT_GT(pid, 0);
  EXPECT_EQ(::kill(pid, 0), -1);
  EXPECT_EQ(errno, ESRCH);
}

}  // namespace
}  // namespace tavonet::testing
