// SPDX-License-Identifier: GPL-2.0-or-later
// tavonet following jobs and hearing Ctrl-C: `job SERVER ID --watch`, a status query that
// fails while a burn is followed, and SIGINT at every wait the tool makes.
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <dirent.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <functional>
#include <thread>

#include "tool_fixture.h"

namespace tavonet::testing {
namespace {

using nlohmann::json;
using Clock = std::chrono::steady_clock;

class ToolFollowTest : public ::testing::Test {
 protected:
  void SetUp() override { TAVONET_REQUIRE_NETNS(); }
};

// Waits up to seconds for a file to hold text.
bool WaitForText(const std::string& path, const std::string& text, double seconds) {
  const auto deadline = Clock::now() + std::chrono::milliseconds(static_cast<int>(seconds * 1000));
  while (Clock::now() < deadline) {
    if (ReadFileText(path).find(text) != std::string::npos) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  return false;
}

// The tool burns into and follows jobs of a simulator whose job statuses step every stepMs.
struct Job {
  explicit Job(int stepMs, std::vector<std::string> extra = {})
      : sim(With({"--job-step-ms", std::to_string(stepMs)}, std::move(extra))),
        dir(MakeTempDir()) {
    WriteFileText(Image(), RandomBytes(20000));
  }
  ~Job() { RemoveTree(dir); }
  static std::vector<std::string> With(std::vector<std::string> a, std::vector<std::string> b) {
    a.insert(a.end(), b.begin(), b.end());
    return a;
  }
  std::string Image() const { return dir + "/disc.tvg"; }
  EnvChanges Env() const { return {{"TAVONET_PASSWORD", sim.Password()}}; }
  // Burns the image without following it; the simulator's first job id is 1.
  bool Burn() const {
    return RunTool({"burn", sim.Address(), Image(), "--quiet", "--user", "alice"}, Env()).exitCode == 0;
  }

  Sim sim;
  std::string dir;
};

TEST_F(ToolFollowTest, JobWatchFollowsAJobByIdToItsEnd) {
  struct Case {
    const char* name;
    std::vector<std::string> simArgs;
    std::vector<std::string> toolArgs;
    int exitCode;
    const char* lastStatus;  // the last "job 1: ..." line's status, or "" under --json
  };
  const Case cases[] = {
      {"done", {}, {}, 0, "4 (done)"},
      {"failed on the server", {"--fail-jobs"}, {}, 10, "5 (failed)"},
      {"json", {}, {"--json"}, 0, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Job job(500, c.simArgs);
    ASSERT_TRUE(job.sim.Started()) << job.sim.Log();
    ASSERT_TRUE(job.Burn());
    std::vector<std::string> args = {"job", job.sim.Address(), "1", "--watch", "--interval", "0.1"};
    args.insert(args.end(), c.toolArgs.begin(), c.toolArgs.end());
    const ProcessResult r = RunTool(args, job.Env());
    EXPECT_EQ(r.exitCode, c.exitCode) << r.err;
    if (*c.lastStatus == 0) {
      const json report = json::parse(r.out);
      EXPECT_EQ(report["job_id"], 1);
      EXPECT_EQ(report["status"], 4);
      EXPECT_EQ(report["watch"], "ended");
      continue;
    }
    const std::vector<std::string> lines = Lines(r.out);
    ASSERT_GE(lines.size(), 2u) << r.out;  // at least one change was seen
    for (const std::string& line : lines) EXPECT_EQ(line.rfind("job 1: ", 0), 0u) << line;
    EXPECT_EQ(lines.back().rfind(std::string("job 1: ") + c.lastStatus, 0), 0u) << r.out;
  }
}

TEST_F(ToolFollowTest, JobWatchOfAnUnknownJobFailsAtOnce) {
  Job job(150);
  ASSERT_TRUE(job.sim.Started()) << job.sim.Log();
  const auto started = Clock::now();
  const ProcessResult r = RunTool({"job", job.sim.Address(), "42", "--watch"}, job.Env());
  EXPECT_EQ(r.exitCode, 7) << r.err;
  EXPECT_NE(r.err.find("does not know job 42 (it answered 404 Not Found)"), std::string::npos) << r.err;
  EXPECT_LT(std::chrono::duration<double>(Clock::now() - started).count(), 5.0);
}

// A server that dies while its job is followed: the failed queries are failures, never an
// unchanged status (a dead server once read as "job status unchanged for 8 s", exit 0).
TEST_F(ToolFollowTest, FollowingAJobOnAServerThatDiedFailsWithStatusSeven) {
  struct Case {
    const char* name;
    bool burn;  // burn --watch, else job --watch
    bool json;  // the failure then is a JSON object with the job's id
  };
  for (const Case c : {Case{"burn --watch", true, false}, Case{"job --watch", false, false},
                       Case{"burn --watch --json", true, true}}) {
    SCOPED_TRACE(c.name);
    Job job(60000);
    ASSERT_TRUE(job.sim.Started()) << job.sim.Log();
    std::vector<std::string> args = {"burn", job.sim.Address(), job.Image(), "--quiet", "--user",
                                     "alice"};
    if (!c.burn) {
      ASSERT_TRUE(job.Burn());
      args = {"job", job.sim.Address(), "1"};
    }
    for (const char* a : {"--watch", "--settle", "8", "--interval", "0.2"}) args.push_back(a);
    if (c.json) args.push_back("--json");
    BackgroundProcess tool(Job::With({ToolPath()}, args), job.dir + "/out", job.dir + "/err",
                           job.Env());
    if (c.json) {
      // Nothing is printed before the end: the job is being followed once it is spooled.
      ASSERT_TRUE(WaitForText(job.sim.Spool() + "/job-1/job.json", "sha256", 20));
      std::this_thread::sleep_for(std::chrono::milliseconds(500));
    } else {
      ASSERT_TRUE(WaitForText(job.dir + "/out", "job 1: ", 20)) << ReadFileText(job.dir + "/err");
    }
    ::kill(job.sim.Pid(), SIGKILL);
    const int code = tool.WaitExit(6.0);
    ASSERT_NE(code, -2) << "still following a dead server: " << ReadFileText(job.dir + "/out");
    EXPECT_EQ(code, 7) << ReadFileText(job.dir + "/err");
    EXPECT_EQ(ReadFileText(job.dir + "/out").find("unchanged"), std::string::npos);
    if (c.json) {
      const json report = json::parse(ReadFileText(job.dir + "/out"));
      EXPECT_EQ(report["job_id"], 1);
      EXPECT_EQ(report["exit_status"], 7);
    }
    const std::vector<std::string> err = Lines(ReadFileText(job.dir + "/err"));
    ASSERT_FALSE(err.empty());
    EXPECT_NE(err.back().find("3 status queries in a row failed"), std::string::npos) << err.back();
  }
}

// SIGINT at each wait the tool makes ends it within a second with "tavonet: interrupted" and
// status 130 (an open once went on for its 3 s and exited 4).
TEST_F(ToolFollowTest, InterruptEndsEveryWaitAtOnce) {
  SilentServer silent;
  ASSERT_FALSE(silent.Address().empty());
  Job slowLogin(150, {"--delay", "user=8000"});
  Job longJob(60000);
  ASSERT_TRUE(slowLogin.sim.Started() && longJob.sim.Started());
  ASSERT_TRUE(longJob.Burn());
  struct Case {
    const char* name;
    std::vector<std::string> args;
    EnvChanges env;
    const char* outMarker;  // the signal goes once standard output holds this ("": after 0.5 s)
  };
  const std::vector<Case> cases = {
      {"list: the discovery round", {"list"}, {}, ""},
      {"info: opening a server that does not answer", {"info", silent.Address()}, {}, ""},
      {"info: waiting for discovery of a name", {"info", "no-such-server", "--wait", "30"}, {}, ""},
      {"burn: opening", {"burn", silent.Address(), longJob.Image(), "--user", "alice"}, longJob.Env(), ""},
      {"info: login",
       {"info", slowLogin.sim.Address(), "--user", "alice"}, slowLogin.Env(), ""},
      {"burn: login",
       {"burn", slowLogin.sim.Address(), slowLogin.Image(), "--user", "alice"}, slowLogin.Env(), ""},
      {"burn --watch: following the job",
       {"burn", longJob.sim.Address(), longJob.Image(), "--quiet", "--user", "alice", "--watch"},
       longJob.Env(), "job 2: "},
      {"job --watch: following the job",
       {"job", longJob.sim.Address(), "1", "--watch"}, longJob.Env(), "job 1: "},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string dir = MakeTempDir();
    std::vector<std::string> argv = {ToolPath()};
    argv.insert(argv.end(), c.args.begin(), c.args.end());
    BackgroundProcess tool(argv, dir + "/out", dir + "/err", c.env);
    if (*c.outMarker != 0) {
      ASSERT_TRUE(WaitForText(dir + "/out", c.outMarker, 20)) << ReadFileText(dir + "/err");
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(500));
    ::kill(tool.Pid(), SIGINT);
    const int code = tool.WaitExit(1.0);
    ASSERT_NE(code, -2) << "still running 1 s after SIGINT";
    EXPECT_EQ(code, 130);
    EXPECT_EQ(ReadFileText(dir + "/err"), "tavonet: interrupted\n");
    RemoveTree(dir);
  }
}

// The demo's simulator and its folder (which held the one-time password) end with the tool,
// however the tool ends: a signal it answers, or a kill outright. The folder goes also when it
// is still being written, and nothing of it stays in TMPDIR.
TEST_F(ToolFollowTest, DemoSimulatorAndFolderEndWithTheTool) {
  struct Case {
    const char* name;
    int signal;
    const char* waitFor;  // on standard output before the signal
    int exitCode;         // -1: killed
  };
  const Case cases[] = {
      {"SIGINT while it discovers", SIGINT, ") on 127.0.0.1:", 130},
      {"SIGTERM while the job is followed", SIGTERM, "job 1: ", 130},
      {"SIGKILL", SIGKILL, ") on 127.0.0.1:", -1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string dir = MakeTempDir();
    const std::string tmp = dir + "/tmp";
    ASSERT_EQ(::mkdir(tmp.c_str(), 0700), 0);
    BackgroundProcess tool({ToolPath(), "demo", "--quiet", "--simulator", SimPath()}, dir + "/out",
                           dir + "/err", {{"TMPDIR", tmp}});
    ASSERT_TRUE(WaitForText(dir + "/out", c.waitFor, 20)) << ReadFileText(dir + "/err");
    const std::string out = ReadFileText(dir + "/out");
    const size_t at = out.find("started tavonet-sim (pid ");
    ASSERT_NE(at, std::string::npos) << out;
    const pid_t sim = static_cast<pid_t>(std::atoi(out.c_str() + at + 25));
    ASSERT_GT(sim, 0);
    ::kill(tool.Pid(), c.signal);
    EXPECT_EQ(tool.WaitExit(5.0), c.exitCode);
    if (c.exitCode == 130) {
      EXPECT_EQ(ReadFileText(dir + "/err"), "tavonet: interrupted\n");
    }
    // Gone, or a zombie waiting for whoever adopted it.
    const auto running = [&] {
      const std::string stat = ReadFileText("/proc/" + std::to_string(sim) + "/stat");
      const size_t paren = stat.rfind(')');
      return paren != std::string::npos && paren + 2 < stat.size() && stat[paren + 2] != 'Z';
    };
    const auto left = [&] {
      std::string names;
      if (DIR* folder = ::opendir(tmp.c_str())) {
        while (const dirent* entry = ::readdir(folder)) {
          if (std::string(entry->d_name) != "." && std::string(entry->d_name) != "..") {
            names += std::string(" ") + entry->d_name;
          }
        }
        ::closedir(folder);
      }
      return names;
    };
    for (int i = 0; i < 250 && (running() || !left().empty()); ++i) {
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    EXPECT_FALSE(running()) << "tavonet-sim " << sim << " outlived the tool";
    if (running()) ::kill(sim, SIGKILL);
    EXPECT_EQ(left(), "") << "left in TMPDIR";
    RemoveTree(dir);
  }
}

}  // namespace
}  // namespace tavonet::testing
