// SPDX-License-Identifier: GPL-2.0-or-later
// tavonet watch feeding several tavonet-sim servers on loopback: a server killed in the middle,
// or the watcher killed again and again, loses no image and burns none twice, and every receipt
// names the server whose spool holds its job; a config file with per-server credentials drives
// the watcher, and --status reads its state.
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <signal.h>
#include <sys/stat.h>

#include <chrono>
#include <filesystem>
#include <functional>
#include <map>
#include <random>
#include <set>
#include <thread>

#include "hot_folder_fixture.h"
#include "tool_fixture.h"

namespace tavonet::testing {
namespace {

using nlohmann::json;
namespace fs = std::filesystem;

// Image files (not receipts, not dot files) of a folder.
std::vector<std::string> Images(const std::string& dir) {
  std::vector<std::string> out;
  std::error_code error;
  for (const auto& entry : fs::directory_iterator(dir, error)) {
    const std::string name = entry.path().filename().string();
    if (name[0] == '.' || (name.size() > 5 && name.compare(name.size() - 5, 5, ".json") == 0)) continue;
    out.push_back(name);
  }
  std::sort(out.begin(), out.end());
  return out;
}

// One simulator of the fleet, with its own user and spool; Kill stops it for good.
class FleetSim {
 public:
  // discovery: it answers discovery (UDP port 5000 of the namespace; one such at a time).
  FleetSim(const std::string& user, int jobStepMs, bool discovery = false)
      : dir_(MakeTempDir()), user_(user), password_(RandomText(20)) {
    ::mkdir(Spool().c_str(), 0700);
    WriteFileText(dir_ + "/users.json", "{\"users\": [{\"name\": \"" + user + "\", \"password\": \"" +
                                            password_ + "\", \"burn_rights\": [0]}]}\n");
    WriteFileText(PasswordFile(), password_ + "\n");
    std::vector<std::string> argv = {SimPath(), "--port", "0", "--users", dir_ + "/users.json",
                                     "--spool", Spool(), "--job-step-ms", std::to_string(jobStepMs)};
    if (!discovery) argv.push_back("--no-discovery");
    process_ = std::make_unique<BackgroundProcess>(argv, dir_ + "/sim.out", dir_ + "/sim.err");
    const std::string line = process_->WaitFirstLine(10.0);
    const size_t http = line.find("http=");
    const size_t colon = http == std::string::npos ? http : line.find(':', http);
    if (colon != std::string::npos) port_ = std::atoi(line.c_str() + colon + 1);
  }
  ~FleetSim() {
    process_.reset();
    RemoveTree(dir_);
  }
  bool Started() const { return port_ > 0; }
  void Kill() {
    ::kill(process_->Pid(), SIGKILL);
    process_->Stop();
  }
  std::string Address() const { return "127.0.0.1:" + std::to_string(port_); }
  std::string Spool() const { return dir_ + "/spool"; }
  std::string PasswordFile() const { return dir_ + "/password"; }
  const std::string& User() const { return user_; }
  // Job id -> SHA-256 of its image, for every job in the spool.
  std::map<int, std::string> Jobs() const {
    std::map<int, std::string> jobs;
    std::error_code error;
    for (const auto& entry : fs::directory_iterator(Spool(), error)) {
      const std::string name = entry.path().filename().string();
      const json job = ReadJson(entry.path().string() + "/job.json");
      if (name.rfind("job-", 0) == 0 && job.contains("image"))
        jobs[std::atoi(name.c_str() + 4)] = job["image"].value("sha256", "");
    }
    return jobs;
  }

 private:
  std::string dir_;
  std::string user_;
  std::string password_;
  std::unique_ptr<BackgroundProcess> process_;
  int port_ = -1;
};

class ToolFleetTest : public ::testing::Test {
 protected:
  void SetUp() override {
    TAVONET_REQUIRE_NETNS();
    base_ = MakeTempDir();
    hot_ = base_ + "/hot";
    ::mkdir(hot_.c_str(), 0700);
  }
  void TearDown() override {
    if (!base_.empty()) RemoveTree(base_);
  }
  // Drops n images of `bytes` random bytes at once (renamed in).
  void DropImages(int n, size_t bytes) {
    for (int i = 0; i < n; ++i) {
      char name[32];
      std::snprintf(name, sizeof name, "img%02d.iso", i);
      WriteFileText(base_ + "/" + name, RandomBytes(bytes));
      ::rename((base_ + "/" + name).c_str(), (hot_ + "/" + name).c_str());
      names_.insert(name);
    }
  }
  size_t Final() const {
    return Images(hot_ + "/done").size() + Images(hot_ + "/failed").size() +
           Images(hot_ + "/uncertain").size();
  }

  // Every image exactly once in done/, failed/ or uncertain/ and nothing left in .work/; the
  // spools together hold each image at most once; a done receipt's server holds its job with
  // the receipt's SHA-256, and an uncertain one's server, when it holds the job, the same.
  void ExpectEachImageOnce(const std::vector<std::unique_ptr<FleetSim>>& sims,
                           std::map<std::string, json>* receipts, std::map<std::string, int>* doneOn) {
    std::multiset<std::string> seen;
    for (const char* folder : {"done", "failed", "uncertain"})
      for (const std::string& name : Images(hot_ + "/" + folder)) {
        seen.insert(name);
        (*receipts)[name] = ReadJson(hot_ + "/" + folder + "/" + name + ".json");
        EXPECT_EQ((*receipts)[name].value("state", ""), folder) << name;
      }
    EXPECT_EQ(std::set<std::string>(seen.begin(), seen.end()), names_);
    EXPECT_EQ(seen.size(), names_.size());
    EXPECT_TRUE(Images(hot_ + "/.work").empty());
    std::map<std::string, int> copies;
    std::map<std::string, std::map<int, std::string>> jobsOf;
    for (auto& sim : sims) {
      jobsOf[sim->Address()] = sim->Jobs();
      for (const auto& [id, sha] : jobsOf[sim->Address()]) ++copies[sha];
    }
    for (const auto& [sha, n] : copies) EXPECT_EQ(n, 1) << sha;
    for (const auto& [name, receipt] : *receipts) {
      SCOPED_TRACE(name);
      const std::string server = receipt.value("server", "");
      if (receipt["state"] == "failed") continue;
      ASSERT_EQ(jobsOf.count(server), 1u) << receipt.dump();
      const int jobId = receipt.value("job_id", -1);
      if (receipt["state"] == "uncertain") {
        if (jobsOf[server].count(jobId) != 0) {
          EXPECT_EQ(jobsOf[server][jobId], receipt.value("image_sha256", "x"));
        }
        continue;
      }
      ++(*doneOn)[server];
      ASSERT_EQ(jobsOf[server].count(jobId), 1u) << receipt.dump();
      EXPECT_EQ(jobsOf[server][jobId], receipt.value("image_sha256", "x"));
    }
  }

  std::string base_, hot_;
  std::set<std::string> names_;
};

// Three servers, 30 images, one server killed while it holds jobs: its unaccepted work goes to
// the others, its accepted jobs end uncertain after --lost-after; nothing twice, nothing lost.
TEST_F(ToolFleetTest, AServerKilledInTheMiddleLosesNoImageAndBurnsNoneTwice) {
  std::vector<std::unique_ptr<FleetSim>> sims;
  for (int i = 0; i < 3; ++i) {
    sims.push_back(std::make_unique<FleetSim>("alice", 150));
    ASSERT_TRUE(sims.back()->Started());
  }
  // Each simulator has its own password: a config file gives each server its own file.
  std::string config = "folder = \"" + hot_ + "\"\nuser = \"alice\"\njobs_per_server = 2\n";
  for (auto& sim : sims)
    config += "[[server]]\naddress = \"" + sim->Address() + "\"\npassword_file = \"" +
              sim->PasswordFile() + "\"\n";
  WriteFileText(base_ + "/watch.conf", config);
  DropImages(30, 256 * 1024);

  BackgroundProcess watch({ToolPath(), "watch", "--config", base_ + "/watch.conf", "--settle",
                           "0.2", "--interval", "0.05", "--retry-first", "0.2", "--retry-max",
                           "0.5", "--lost-after", "2"},
                          base_ + "/watch.out", base_ + "/watch.err",
                          {{"TAVONET_PASSWORD", std::nullopt}, {"TAVONET_WATCH_PACE_MS", "10"}});
  ASSERT_FALSE(watch.WaitFirstLine(10.0).empty()) << ReadFileText(base_ + "/watch.err");
  // Killed once the fleet is under way, just as it accepted its third job.
  ASSERT_TRUE(WaitFor([&] { return sims[1]->Jobs().size() >= 3; }, 60))
      << ReadFileText(base_ + "/watch.out") << ReadFileText(base_ + "/watch.err");
  sims[1]->Kill();
  ASSERT_TRUE(WaitFor([&] { return Final() == 30; }, 90))
      << Final() << "\n" << ReadFileText(base_ + "/watch.out") << ReadFileText(base_ + "/watch.err");

  // The status names each server, the killed one down.
  const ProcessResult status = RunTool({"watch", "--status", hot_, "--json"});
  EXPECT_EQ(status.exitCode, 0) << status.err;
  const json doc = json::parse(status.out, nullptr, false);
  ASSERT_TRUE(doc.is_object()) << status.out;
  EXPECT_EQ(doc["version"], 1);
  ASSERT_EQ(doc["servers"].size(), 3u);
  EXPECT_EQ(doc["servers"][1]["id"], sims[1]->Address());
  EXPECT_EQ(doc["servers"][1]["state"], "down");
  EXPECT_EQ(doc["servers"][0]["state"], "up");
  const ProcessResult text = RunTool({"watch", "--status", hot_});
  EXPECT_NE(text.out.find(sims[1]->Address() + ": down since "), std::string::npos) << text.out;
  EXPECT_NE(text.out.find("queue: 0 image(s)"), std::string::npos) << text.out;
  EXPECT_EQ(watch.Stop(), 0);

  std::map<std::string, json> receipts;
  std::map<std::string, int> doneOn;
  ExpectEachImageOnce(sims, &receipts, &doneOn);
  EXPECT_TRUE(Images(hot_ + "/failed").empty());
  for (const auto& [name, receipt] : receipts)
    if (receipt["state"] == "uncertain") {
      EXPECT_EQ(receipt.value("server", ""), sims[1]->Address()) << name;
    }
  std::printf("done per server: %d / %d (killed) / %d, uncertain %zu\n", doneOn[sims[0]->Address()],
              doneOn[sims[1]->Address()], doneOn[sims[2]->Address()],
              Images(hot_ + "/uncertain").size());
  // The two servers that stayed did the rest.
  EXPECT_GT(doneOn[sims[0]->Address()], 0);
  EXPECT_GT(doneOn[sims[2]->Address()], 0);
  EXPECT_GE(doneOn[sims[0]->Address()] + doneOn[sims[2]->Address()], 20);
  // The job it had just accepted is not sent elsewhere: uncertain (the spools' check above
  // shows it was not burnt twice).
  EXPECT_GE(Images(hot_ + "/uncertain").size(), 1u);
}

// A server that refuses the login of a fleet does not stop it: it is said, marked down and
// tried again, and the other servers burn the images; with one server a refusal ends the command.
TEST_F(ToolFleetTest, AServerRefusingTheLoginIsSetAsideWhileTheOthersBurn) {
  FleetSim good("alice", 50), bad("alice", 50);
  ASSERT_TRUE(good.Started() && bad.Started());
  WriteFileText(base_ + "/wrong", "not-the-password\n");
  WriteFileText(base_ + "/watch.conf",
                "user = \"alice\"\n[[server]]\naddress = \"" + bad.Address() +
                    "\"\npassword_file = \"" + base_ + "/wrong\"\n[[server]]\naddress = \"" +
                    good.Address() + "\"\npassword_file = \"" + good.PasswordFile() + "\"\n");
  const ProcessResult alone = RunTool({"watch", hot_, "--config", base_ + "/watch.conf",
                                       "--server", bad.Address(), "--password-file",
                                       base_ + "/wrong", "--retry-first", "0.1"});
  EXPECT_EQ(alone.exitCode, 5) << alone.err;

  DropImages(4, 100 * 1000);
  BackgroundProcess watch({ToolPath(), "watch", hot_, "--config", base_ + "/watch.conf",
                           "--settle", "0.1", "--interval", "0.05", "--retry-first", "0.2"},
                          base_ + "/watch.out", base_ + "/watch.err",
                          {{"TAVONET_PASSWORD", std::nullopt}});
  ASSERT_TRUE(WaitFor([&] { return Images(hot_ + "/done").size() == 4; }, 60))
      << ReadFileText(base_ + "/watch.out") << ReadFileText(base_ + "/watch.err");
  const ProcessResult status = RunTool({"watch", "--status", hot_, "--json"});
  EXPECT_EQ(watch.Stop(), 0) << ReadFileText(base_ + "/watch.err");
  EXPECT_NE(ReadFileText(base_ + "/watch.err").find("it takes no images until a login succeeds"),
            std::string::npos)
      << ReadFileText(base_ + "/watch.err");
  for (const std::string& name : names_)
    EXPECT_EQ(ReadJson(hot_ + "/done/" + name + ".json").value("server", ""), good.Address());
  EXPECT_TRUE(bad.Jobs().empty());
  const json doc = json::parse(status.out, nullptr, false);
  ASSERT_TRUE(doc.is_object()) << status.out;
  EXPECT_EQ(doc["servers"][0]["id"], bad.Address());
  EXPECT_EQ(doc["servers"][0]["state"], "down");
}

// --discover: a server found by discovery joins the fleet and burns the images, its receipts
// naming it by the address and port discovery gave.
TEST_F(ToolFleetTest, AServerFoundByDiscoveryTakesTheImages) {
  FleetSim found("alice", 50, true);
  ASSERT_TRUE(found.Started());
  DropImages(3, 100 * 1000);
  BackgroundProcess watch({ToolPath(), "watch", hot_, "--discover", "--user", "alice",
                           "--password-file", found.PasswordFile(), "--settle", "0.1",
                           "--interval", "0.05", "--json"},
                          base_ + "/watch.out", base_ + "/watch.err",
                          {{"TAVONET_PASSWORD", std::nullopt}});
  ASSERT_TRUE(WaitFor([&] { return Images(hot_ + "/done").size() == 3; }, 60))
      << ReadFileText(base_ + "/watch.out") << ReadFileText(base_ + "/watch.err");
  EXPECT_EQ(watch.Stop(), 0) << ReadFileText(base_ + "/watch.err");
  for (const std::string& name : names_)
    EXPECT_EQ(ReadJson(hot_ + "/done/" + name + ".json").value("server", ""), found.Address());
  EXPECT_EQ(found.Jobs().size(), 3u);
  EXPECT_NE(ReadFileText(base_ + "/watch.out").find("\"event\":\"joined\""), std::string::npos)
      << ReadFileText(base_ + "/watch.out");
}

// The watcher SIGKILLed 24 times at random moments while it uploads to three servers at once,
// then left to finish: still every image once, and none burnt twice.
TEST_F(ToolFleetTest, AWatcherKilledAgainAndAgainAcrossServersBurnsNoImageTwice) {
  std::vector<std::unique_ptr<FleetSim>> sims;
  std::string config = "folder = \"" + hot_ + "\"\nuser = \"alice\"\n";
  for (int i = 0; i < 3; ++i) {
    sims.push_back(std::make_unique<FleetSim>("alice", 100));
    ASSERT_TRUE(sims.back()->Started());
    config += "[[server]]\naddress = \"" + sims.back()->Address() + "\"\npassword_file = \"" +
              sims.back()->PasswordFile() + "\"\n";
  }
  WriteFileText(base_ + "/watch.conf", config);
  DropImages(30, 2 * 1024 * 1024);
  const std::vector<std::string> argv = {ToolPath(), "watch", "--config", base_ + "/watch.conf",
                                         "--settle", "0.1", "--interval", "0.05", "--retry-first",
                                         "0.1", "--retry-max", "0.3", "--lost-after", "30"};
  const EnvChanges env = {{"TAVONET_PASSWORD", std::nullopt}, {"TAVONET_WATCH_PACE_MS", "10"}};
  std::mt19937 random(24);
  int kills = 0;
  for (; kills < 24 && Final() < names_.size(); ++kills) {
    BackgroundProcess watch(argv, base_ + "/watch.out", base_ + "/watch.err", env);
    ASSERT_FALSE(watch.WaitFirstLine(10.0).empty()) << ReadFileText(base_ + "/watch.err");
    std::this_thread::sleep_for(std::chrono::milliseconds(50 + random() % 400));
    ::kill(watch.Pid(), SIGKILL);
    watch.Stop();
  }
  EXPECT_GE(kills, 20) << "the images were all done before 20 kills";
  BackgroundProcess watch(argv, base_ + "/last.out", base_ + "/last.err", env);
  ASSERT_FALSE(watch.WaitFirstLine(10.0).empty()) << ReadFileText(base_ + "/last.err");
  ASSERT_TRUE(WaitFor([&] { return Final() == names_.size(); }, 90))
      << Final() << "\n" << ReadFileText(base_ + "/last.out") << ReadFileText(base_ + "/last.err");
  EXPECT_EQ(watch.Stop(), 0) << ReadFileText(base_ + "/last.out") << ReadFileText(base_ + "/last.err");

  std::map<std::string, json> receipts;
  std::map<std::string, int> doneOn;
  ExpectEachImageOnce(sims, &receipts, &doneOn);
  EXPECT_TRUE(Images(hot_ + "/failed").empty());
  std::printf("%d kills; done per server: %d / %d / %d, uncertain %zu\n", kills,
              doneOn[sims[0]->Address()], doneOn[sims[1]->Address()], doneOn[sims[2]->Address()],
              Images(hot_ + "/uncertain").size());
  EXPECT_GE(doneOn[sims[0]->Address()] + doneOn[sims[1]->Address()] + doneOn[sims[2]->Address()],
            1);
}

}  // namespace
}  // namespace tavonet::testing
