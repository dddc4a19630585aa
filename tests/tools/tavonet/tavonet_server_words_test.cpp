// SPDX-License-Identifier: GPL-2.0-or-later
// The failure lines of tavonet say what the server said: the status line of a refusing reply,
// "no reply within 10 s" for a silent server, "busy, try later" for one that keeps answering
// burn right 5; each against tavonet-sim's fault options on loopback.
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <string>
#include <vector>

#include "tool_fixture.h"

namespace tavonet::testing {
namespace {

std::string Fill(std::string text, const std::string& from, const std::string& to) {
  for (size_t at = text.find(from); at != std::string::npos; at = text.find(from, at + to.size())) {
    text.replace(at, from.size(), to);
  }
  return text;
}

class ServerWordsTest : public ::testing::Test {
 protected:
  void SetUp() override { TAVONET_REQUIRE_NETNS(); }
};

// One burn or info run per case. line: the whole failure line (SERVER replaced), or with
// anywhere set a text the line must hold (where the byte count before it depends on timing).
struct Case {
  const char* name;
  std::vector<std::string> simArgs;
  std::vector<std::string> args;  // SERVER, IMAGE and LABEL are replaced
  const char* user;
  int exitCode;
  const char* line;
  bool anywhere = false;
};

void RunCase(const Case& c) {
  SCOPED_TRACE(c.name);
  constexpr char kBusyPassword[] = "busy-password";
  std::vector<std::string> simArgs = c.simArgs;
  simArgs.insert(simArgs.end(), {"--user", std::string("busy:") + kBusyPassword + ":5"});
  Sim sim(simArgs);
  ASSERT_TRUE(sim.Started()) << sim.Log();
  const std::string dir = MakeTempDir();
  const std::string image = dir + "/disc.tvg";
  const std::string label = dir + "/label.bmp";
  WriteFileText(image, RandomBytes(3 * 1024 * 1024));
  WriteFileText(label, SmallBmp(16, 16));
  const auto fill = [&](const std::string& text) {
    return Fill(Fill(Fill(text, "SERVER", sim.Address()), "IMAGE", image), "LABEL", label);
  };
  std::vector<std::string> args;
  for (const std::string& a : c.args) args.push_back(fill(a));
  args.insert(args.end(), {"--user", c.user});
  if (args[0] == "burn") args.push_back("--quiet");
  EnvChanges env;
  env["TAVONET_PASSWORD"] = std::string(c.user) == "busy" ? kBusyPassword : sim.Password();
  const ProcessResult r = RunTool(args, env);
  RemoveTree(dir);
  EXPECT_EQ(r.exitCode, c.exitCode) << r.err;
  const std::vector<std::string> lines = Lines(r.err);
  ASSERT_EQ(lines.size(), 1u) << r.err;
  const std::string want = fill(c.line);
  if (c.anywhere) {
    EXPECT_EQ(lines[0].rfind("tavonet: ", 0), 0u) << lines[0];
    EXPECT_NE(lines[0].find(want), std::string::npos) << lines[0];
  } else {
    EXPECT_EQ(lines[0], want);
  }
}

TEST_F(ServerWordsTest, RefusedUploadsSayTheStatusLine) {
  const Case cases[] = {
      {"413 at the end", {"--status-code", "image=413"}, {"burn", "SERVER", "IMAGE"}, "alice", 8,
       "tavonet: SERVER did not accept the image: the server answered 413 Request Entity Too "
       "Large"},
      {"403 at the end", {"--status-code", "image=403"}, {"burn", "SERVER", "IMAGE"}, "alice", 8,
       "tavonet: SERVER did not accept the image: the server answered 403 Forbidden"},
      {"500 at the end", {"--status-code", "image=500"}, {"burn", "SERVER", "IMAGE"}, "alice", 8,
       "tavonet: SERVER did not accept the image: the server answered 500 Internal Server Error"},
      {"success without a job id", {"--omit", "job-id"}, {"burn", "SERVER", "IMAGE"}, "alice", 8,
       "tavonet: SERVER did not accept the image: the server answered 200 OK without a job id"},
      // The server refuses while the image is still on its way.
      {"413 before the end", {"--max-upload-bytes", "100000"}, {"burn", "SERVER", "IMAGE"},
       "alice", 8, "the server answered 413 Request Entity Too Large", true},
      {"label refused with 500", {"--status-code", "label=500"},
       {"burn", "SERVER", "IMAGE", "--label", "LABEL"}, "alice", 9,
       "tavonet: label refused: the server answered 500 Internal Server Error"},
  };
  for (const Case& c : cases) RunCase(c);
}

TEST_F(ServerWordsTest, FailedLoginsSayWhy) {
  const Case cases[] = {
      {"busy twice", {}, {"info", "SERVER"}, "busy", 5,
       "tavonet: login as busy on SERVER failed: the server is busy, try later (burn right 5)"},
      {"forbidden", {"--status-code", "user=403"}, {"info", "SERVER"}, "alice", 5,
       "tavonet: login as alice on SERVER failed: the server answered 403 Forbidden"},
  };
  for (const Case& c : cases) RunCase(c);
}

TEST_F(ServerWordsTest, FailedJobQuerySaysTheStatusLine) {
  RunCase({"job page refused with 500", {"--status-code", "job=500"}, {"job", "SERVER", "1"},
           "alice", 7,
           "tavonet: the status query for job 1 on SERVER failed: the server answered 500 Internal "
           "Server Error"});
}

// The plug-in waits 10 s for a reply; this case takes that long.
TEST_F(ServerWordsTest, SilentServerAtLoginIsATimeOut) {
  RunCase({"no reply", {"--delay", "user=12000"}, {"info", "SERVER"}, "alice", 5,
           "tavonet: login as alice on SERVER failed: no reply within 10 s"});
}

}  // namespace
}  // namespace tavonet::testing
