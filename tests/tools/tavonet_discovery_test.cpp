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

// The namespace's veth address, from which the simulator's discovery replies come.
constexpr char kNamespaceAddress[] = "10.211.0.1";

// Holds no simulator of its own: a test that needs a server starts one with the options it checks.
class ToolDiscoveryTest : public ::testing::Test {
 protected:
  // Being in SetUp, a skip or fatal failure raised here keeps the test body from running.
  void SetUp() override { TAVONET_REQUIRE_NETNS(); }
};

TEST_F(ToolDiscoveryTest, ListPrintsTheTableAndJson) {
  Sim sim({"--server-number", "7", "--server-flag", "0"}, true);
  ASSERT_TRUE(sim.Started()) << sim.Log();
  const std::string port = std::to_string(sim.Port());

  const ProcessResult table = RunTool({"list"});
  ASSERT_EQ(table.exitCode, 0) << table.err;
  // PORT is right-aligned in five characters, the width of 65535: port 8080 gets one space, a
  // five-digit port none. The min keeps the unsigned subtraction from wrapping round.
  const std::string pad(5 - std::min<size_t>(5, port.size()), ' ');
  EXPECT_EQ(table.out, std::string("NAME        ADDRESS     ") + " PORT  NUMBER  FLAG\n" +
                           "10.211.0.1  10.211.0.1  " + pad + port + "       7  no\n");

  const ProcessResult list = RunTool({"list", "--json"});
  ASSERT_EQ(list.exitCode, 0) << list.err;
  // Both sides are parsed, so key order and spacing do not matter, but types do: the port is
  // spliced in without quotes and must be a number.
  EXPECT_EQ(json::parse(list.out), json::parse(R"([{"name": "10.211.0.1", "address": "10.211.0.1",
      "port": )" + port + R"(, "number": 7, "flag": false}])"));
}

// Finding nothing counts as success. The notice goes to standard error, so standard output stays
// empty, or with --json a valid empty array.
TEST_F(ToolDiscoveryTest, ListWithoutServersIsEmpty) {
  const ProcessResult table = RunTool({"list"});
  EXPECT_EQ(table.exitCode, 0);
  EXPECT_EQ(table.out, "");
  EXPECT_EQ(table.err, "tavonet: no burn server answered the discovery round\n");
  const ProcessResult list = RunTool({"list", "--json"});
  EXPECT_EQ(list.exitCode, 0);
  EXPECT_EQ(list.out, "[]\n");
}

TEST_F(ToolDiscoveryTest, InfoOpensAServerByItsDiscoveredAddress) {
  Sim sim({"--bind", kNamespaceAddress, "--location", "Room 12"}, true);
  ASSERT_TRUE(sim.Started()) << sim.Log();
  // The address is given without a port, so the port checked below has to come from the tool's own
  // lookup.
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
  // Fatal, because lines[0] and lines.back() below need a line to exist.
  ASSERT_GE(lines.size(), 8u) << r.out;
  EXPECT_EQ(lines[0],
            "tavonet demo: this sends one discovery broadcast on the local network (UDP port 5000)");
  EXPECT_NE(r.out.find("\nlogged in as demo\n"), std::string::npos) << r.out;
  EXPECT_NE(r.out.find(": 4 (done) after "), std::string::npos) << r.out;
  EXPECT_EQ(lines.back().rfind("summary: job 1 on 127.0.0.1:", 0), 0u) << lines.back();
  EXPECT_NE(lines.back().find("final status 4 (done); the simulator's spool holds both files "
                              "unchanged"),
            std::string::npos)
      << lines.back();
  EXPECT_EQ(r.err, "");

  // "started tavonet-sim (pid N) ...": that process is gone once the demo has ended.
  const size_t at = r.out.find("(pid ");
  ASSERT_NE(at, std::string::npos);
  // The 5 skips "(pid " and atoi stops at the first non-digit, so "(pid 4321)" gives 4321.
  const pid_t pid = static_cast<pid_t>(std::atoi(r.out.c_str() + at + 5));
  // Without digits atoi gives 0, and kill(0, 0) would ask about the test's own process group.
  ASSERT_GT(pid, 0);
  // Signal 0 delivers nothing and only looks the process up. An unreaped zombie would still be
  // found, so ESRCH shows it was also reaped.
  EXPECT_EQ(::kill(pid, 0), -1);
  EXPECT_EQ(errno, ESRCH);
}

}  // namespace
}  // namespace tavonet::testing
