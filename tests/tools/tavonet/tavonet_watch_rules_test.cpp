// SPDX-License-Identifier: GPL-2.0-or-later
// tavonet watch against tavonet-sim where the watcher itself is the fault: stopped (SIGSTOP)
// while it follows a job and the server meanwhile restarts and gives the job's id to another
// client; killed while it follows the job of an image whose name is not UTF-8; two images for
// one server at once and a flood of 200, which must go up one at a time in arrival order with
// honest upload rates; and SIGHUP, which reads its config file again.
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <signal.h>
#include <sys/stat.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <map>
#include <thread>

#include "hot_folder_fixture.h"
#include "tool_fixture.h"

namespace tavonet::testing {
namespace {

using nlohmann::json;
namespace fs = std::filesystem;
using namespace std::chrono_literals;

class ToolWatchRulesTest : public ::testing::Test {
 protected:
  void SetUp() override { TAVONET_REQUIRE_NETNS(); }
};


// The job ids of a simulator's spool, by the SHA-256 of their image.
std::map<std::string, int> JobIdsBySha(const SpoolSim& sim) {
  std::map<std::string, int> ids;
  std::error_code error;
  for (const auto& entry : fs::directory_iterator(sim.Spool(), error)) {
    const std::string name = entry.path().filename().string();
    const json job = ReadJson(entry.path().string() + "/job.json");
    if (name.rfind("job-", 0) == 0 && job.contains("image"))
      ids[job["image"].value("sha256", "")] = std::atoi(name.c_str() + 4);
  }
  return ids;
}

// Stopped for about 10 s while it follows job 1: meanwhile the server restarts empty and another
// client's job 1 is done. The watcher did not look, so it cannot call the job its own: uncertain.
TEST_F(ToolWatchRulesTest, AWatcherStoppedWhileFollowingNeverTakesAReusedJobIdForItsOwn) {
  SpoolSim sim({}, 800);
  ASSERT_TRUE(sim.Started()) << sim.Log();
  HotFolder hot(sim);
  std::vector<std::string> argv = Watcher::Argv(hot, sim, {"--interval", "0.1"});
  argv.insert(argv.begin(), ToolPath());
  BackgroundProcess watcher(argv, hot.base + "/w.out", hot.base + "/w.err",
                            {{"TAVONET_PASSWORD", std::nullopt}}, true);
  ASSERT_FALSE(watcher.WaitFirstLine(10).empty()) << ReadFileText(hot.base + "/w.err");
  const auto logs = [&] { return ReadFileText(hot.base + "/w.out") + ReadFileText(hot.base + "/w.err"); };
  const std::string image = RandomBytes(200000);
  hot.Drop("x.iso", image);
  ASSERT_TRUE(WaitFor([&] {
    const json statuses = hot.Journal("x.iso").value("statuses", json::array());
    return hot.Journal("x.iso").value("job_id", -1) == 1 && !statuses.empty() &&
           statuses.back().value("status", 0) == 2;
  }, 10)) << logs();
  ::kill(watcher.Pid(), SIGSTOP);
  const auto stopped = std::chrono::steady_clock::now();
  sim.Signal(SIGUSR1);
  ASSERT_TRUE(WaitFor([&] { return sim.Log().find("restarted in place") != std::string::npos; }, 5));
  const std::string other = hot.base + "/other.iso";
  WriteFileText(other, RandomBytes(1000));
  const ProcessResult bob = RunTool({"burn", sim.Address(), other, "--user", "bob", "--password-file",
                                     hot.PasswordPath(), "--quiet", "--json", "--watch"});
  ASSERT_EQ(bob.exitCode, 0) << bob.err;
  EXPECT_EQ(json::parse(bob.out, nullptr, false).value("job_id", -1), 1);  // another client's job 1, done
  std::this_thread::sleep_until(stopped + 10s);
  ::kill(watcher.Pid(), SIGCONT);
  EXPECT_EQ(hot.WaitFinal("x.iso", 20), std::vector<std::string>{"uncertain"}) << logs();
  const json receipt = hot.Receipt("uncertain", "x.iso");
  EXPECT_EQ(receipt.value("job_id", -1), 1);
  EXPECT_GE(receipt.value("unobserved_seconds", 0.0), 9.0) << receipt.dump(2);
  EXPECT_NE(receipt.value("reason", "").find("unlooked at for"), std::string::npos) << receipt.dump(2);
  std::printf("[ figures  ] stopped 10 s: uncertain, unobserved_seconds %.1f\n",
              receipt.value("unobserved_seconds", 0.0));
  EXPECT_EQ(watcher.Stop(), 0) << logs();
  EXPECT_EQ(sim.SpooledImages()[Sha256Hex(image)], 1);
}

// A Latin-1 name, the watcher killed while it follows the image's job: the restarted watcher
// reads the journal, follows the job to its end and moves the image under its own bytes; the
// receipt and the JSON events hold the name as "caf\xE9.iso".
TEST_F(ToolWatchRulesTest, ANameThatIsNotUtf8SurvivesAKillWhileFollowing) {
  SpoolSim sim({}, 400);
  ASSERT_TRUE(sim.Started()) << sim.Log();
  HotFolder hot(sim);
  const std::string name = "caf\xE9.iso";
  const std::string image = RandomBytes(150000);
  {
    Watcher watcher(hot, sim);
    ASSERT_TRUE(watcher.Started()) << watcher.Err();
    hot.Drop(name, image);
    ASSERT_TRUE(WaitFor([&] { return hot.Journal(name).value("state", "") == "following"; }, 10))
        << watcher.Out() << watcher.Err();
    watcher.Kill();
  }
  Watcher again(hot, sim, {"--json"});
  ASSERT_TRUE(again.Started()) << again.Err();
  ASSERT_EQ(hot.WaitFinal(name, 20), std::vector<std::string>{"done"}) << again.Out() << again.Err();
  EXPECT_EQ(again.Terminate(), 0) << again.Err();
  EXPECT_TRUE(ReadFileText(hot.Path("done/" + name)) == image);
  const json receipt = hot.Receipt("done", name);
  EXPECT_EQ(receipt.value("image", ""), "caf\\xE9.iso");
  EXPECT_EQ(receipt.value("final_status", -1), 4);
  EXPECT_NE(again.Out().find("\"image\":\"caf\\\\xE9.iso\""), std::string::npos) << again.Out();
  EXPECT_EQ(again.Err().find("cannot be read"), std::string::npos) << again.Err();
  EXPECT_EQ(sim.SpooledImages()[Sha256Hex(image)], 1);
}

// Two images of one size dropped together for one server over a slow link: the second is queued
// for the server, goes up after the first, and both receipts give about the same rate.
TEST_F(ToolWatchRulesTest, TwoImagesForOneServerGoUpOneAfterTheOtherAtTheSameRate) {
  SpoolSim sim({"--read-rate", "image=2000"}, 100);
  ASSERT_TRUE(sim.Started()) << sim.Log();
  HotFolder hot(sim);
  Watcher watcher(hot, sim);
  ASSERT_TRUE(watcher.Started()) << watcher.Err();
  const std::string first = RandomBytes(2000000), second = RandomBytes(2000000);
  WriteFileText(hot.base + "/a", first);
  WriteFileText(hot.base + "/b", second);
  ::rename((hot.base + "/a").c_str(), hot.Path("one.iso").c_str());
  ::rename((hot.base + "/b").c_str(), hot.Path("two.iso").c_str());
  ASSERT_FALSE(hot.WaitFinal("one.iso", 30).empty()) << watcher.Out() << watcher.Err();
  ASSERT_FALSE(hot.WaitFinal("two.iso", 30).empty()) << watcher.Out() << watcher.Err();
  EXPECT_EQ(watcher.Terminate(), 0) << watcher.Err();
  const json a = hot.Receipt("done", "one.iso")["upload"], b = hot.Receipt("done", "two.iso")["upload"];
  const double rateA = a.value("bytes_per_second", 0.0), rateB = b.value("bytes_per_second", 0.0);
  ASSERT_GT(rateA, 0);
  ASSERT_GT(rateB, 0);
  EXPECT_LT(std::max(rateA, rateB) / std::min(rateA, rateB), 1.3) << a.dump() << b.dump();
  EXPECT_NE(watcher.Out().find("two.iso: queued for " + sim.Address()), std::string::npos) << watcher.Out();
  // Never both said uploading at once: the second's upload begins after the first's answer.
  const std::string out = watcher.Out();
  EXPECT_LT(out.find("one.iso: uploaded as"), out.find("two.iso: uploading to")) << out;
  std::printf("[ figures  ] two images, one server: %.0f and %.0f KiB/s (%.2fx)\n", rateA / 1024,
              rateB / 1024, std::max(rateA, rateB) / std::min(rateA, rateB));
}

// 200 images renamed in one after the other: the server's job ids follow the order they came in.
TEST_F(ToolWatchRulesTest, AFloodOfImagesGoesUpInArrivalOrder) {
  SpoolSim sim({}, 0);
  ASSERT_TRUE(sim.Started()) << sim.Log();
  HotFolder hot(sim);
  Watcher watcher(hot, sim, {"--jobs-per-server", "4"});
  ASSERT_TRUE(watcher.Started()) << watcher.Err();
  constexpr int kImages = 200;
  std::vector<std::string> shas;
  for (int i = 0; i < kImages; ++i) {
    const std::string bytes = RandomBytes(4096);
    shas.push_back(Sha256Hex(bytes));
    WriteFileText(hot.base + "/flood", bytes);
    char name[32];
    std::snprintf(name, sizeof name, "f%03d.iso", i);
    ::rename((hot.base + "/flood").c_str(), hot.Path(name).c_str());
  }
  const auto started = std::chrono::steady_clock::now();
  ASSERT_TRUE(WaitFor([&] { return FilesIn(hot.Path("done")).size() == 2 * kImages; }, 120))
      << FilesIn(hot.Path("done")).size() << watcher.Err();
  const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
  EXPECT_EQ(watcher.Terminate(), 0) << watcher.Err();
  const std::map<std::string, int> ids = JobIdsBySha(sim);
  int outOfOrder = 0, last = 0;
  for (int i = 0; i < kImages; ++i) {
    const auto it = ids.find(shas[i]);
    ASSERT_NE(it, ids.end()) << i;
    outOfOrder += it->second < last ? 1 : 0;
    last = it->second;
  }
  EXPECT_EQ(outOfOrder, 0);
  std::printf("[ figures  ] 200 images: %d out of arrival order, all done in %.1f s\n", outOfOrder, seconds);
}

// SIGHUP reads the config file again: a server added takes images, the one removed is drained;
// a file that no longer parses is refused with its line and the servers stay as they were.
TEST_F(ToolWatchRulesTest, SighupReadsTheConfigAgainAndAddsAServer) {
  SpoolSim first, second;
  ASSERT_TRUE(first.Started() && second.Started());
  HotFolder hot(first);
  WriteFileText(hot.base + "/password2", second.Password() + "\n");
  const std::string config = hot.base + "/watch.conf";
  const auto writeConfig = [&](const std::string& servers) {
    WriteFileText(config, "folder = \"hot\"\nuser = \"alice\"\npassword_file = \"password\"\n"
                          "settle = 0.3\ninterval = 0.05\nretry_first = 0.2\nretry_max = 0.8\n" +
                              servers);
  };
  writeConfig("[[server]]\naddress = \"" + first.Address() + "\"\n");
  BackgroundProcess watcher({ToolPath(), "watch", "--config", config}, hot.base + "/w.out",
                            hot.base + "/w.err", {{"TAVONET_PASSWORD", std::nullopt}});
  ASSERT_FALSE(watcher.WaitFirstLine(10).empty()) << ReadFileText(hot.base + "/w.err");
  writeConfig("[[server]]\naddress = \"" + second.Address() +
              "\"\npassword_file = \"password2\"\n");
  ::kill(watcher.Pid(), SIGHUP);
  ASSERT_TRUE(WaitFor([&] { return ReadFileText(hot.base + "/w.out").find("reloaded") != std::string::npos; }, 10))
      << ReadFileText(hot.base + "/w.out") << ReadFileText(hot.base + "/w.err");
  const std::string image = RandomBytes(100000);
  hot.Drop("after.iso", image);
  ASSERT_FALSE(hot.WaitFinal("after.iso", 20).empty()) << ReadFileText(hot.base + "/w.err");
  EXPECT_EQ(hot.Receipt("done", "after.iso").value("server", ""), second.Address());
  EXPECT_EQ(second.SpooledImages()[Sha256Hex(image)], 1);
  EXPECT_TRUE(first.SpooledImages().empty());
  // A broken file: refused, said with its line; the watcher goes on with the servers it had.
  WriteFileText(config, "folder = \"hot\"\ncopies = \"many\"\n");
  ::kill(watcher.Pid(), SIGHUP);
  ASSERT_TRUE(WaitFor([&] { return ReadFileText(hot.base + "/w.err").find("not reloaded") != std::string::npos; }, 10))
      << ReadFileText(hot.base + "/w.err");
  EXPECT_NE(ReadFileText(hot.base + "/w.err").find("watch.conf:2:"), std::string::npos)
      << ReadFileText(hot.base + "/w.err");
  hot.Drop("later.iso", RandomBytes(50000));
  ASSERT_FALSE(hot.WaitFinal("later.iso", 20).empty()) << ReadFileText(hot.base + "/w.err");
  EXPECT_EQ(hot.Receipt("done", "later.iso").value("server", ""), second.Address());
  const std::string status = ReadFileText(hot.Path(".work/.status.json"));
  const json doc = json::parse(status, nullptr, false);
  ASSERT_TRUE(doc.is_object()) << status;
  EXPECT_EQ(doc["servers"][0]["id"], first.Address());
  EXPECT_EQ(doc["servers"][0]["state"], "draining");
  EXPECT_EQ(watcher.Stop(), 0) << ReadFileText(hot.base + "/w.err");
}

}  // namespace
}  // namespace tavonet::testing
