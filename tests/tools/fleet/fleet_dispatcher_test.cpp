// SPDX-License-Identifier: GPL-2.0-or-later
// The hot folder's loop with the fleet's dispatcher against scripted fake servers, one per
// worker: an unreachable server's images go to the others and it shows down; an accepted job
// unanswered for --lost-after ends uncertain and is never sent elsewhere; a server's next upload
// goes while its earlier job burns.
#include "fleet/fleet_dispatcher.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <atomic>
#include <map>
#include <mutex>
#include <thread>

#include "../hotfolder/fake_server.h"
#include "../hotfolder/runner_fixture.h"
#include "fleet/status_publisher.h"
#include "hotfolder/folder_layout.h"
#include "hotfolder/heartbeat.h"
#include "hotfolder/watcher.h"

namespace tavonet::fleet {
namespace {

using hotfolder::Outcome;
using hotfolder::testing::Bytes;
using hotfolder::testing::FakeServer;
using hotfolder::testing::Fails;
using hotfolder::testing::ReadJsonFile;
using hotfolder::testing::StatusFails;
using nlohmann::json;

class FleetDispatcherTest : public ::testing::Test {
 protected:
  FleetDispatcherTest() : dir_(hotfolder::testing::MakeTempDir()) {
    settings_.dir = dir_;
    settings_.user = "alice";
    settings_.interval = 0.01;
    settings_.retryFirst = 0.02;
    settings_.retryMax = 0.05;
    settings_.settle = 0;
    out_ = std::tmpfile();
    err_ = std::tmpfile();
  }
  ~FleetDispatcherTest() override {
    std::fclose(out_);
    std::fclose(err_);
    hotfolder::testing::RemoveTree(dir_);
  }

  // Drops images, runs the fleet until every image is final (or 20 s), then stops it; with
  // images 0, until finished() holds.
  void RunFleet(const std::vector<std::string>& servers, int images,
                const std::function<void(FakeServer&, const std::string& id, int worker)>& script,
                const std::function<void(FleetDispatcher&)>& before = {},
                const std::function<bool()>& finished = {}) {
    for (int i = 0; i < images; ++i)
      hotfolder::testing::WriteText(dir_ + "/img" + std::to_string(i) + ".iso", Bytes(70000, i));
    std::atomic<int> stops{0};
    hotfolder::Events events(out_, err_, false);
    hotfolder::WatchedFolder folder(dir_, 0, {[&] { return stops.load(); }, -1},
                                    [](const std::string&, const std::string&) {});
    StatusBoard board(dir_, 1, std::chrono::system_clock::now());
    FleetDispatcher dispatcher(
        settings_, fleet_, folder, servers,
        [&](const std::string& id, int worker) {
          auto fake = std::make_unique<FakeServer>();
          fake->nextJobId = 100 * (worker + 1);
          script(*fake, id, worker);
          std::lock_guard<std::mutex> lock(mutex_);
          fakes_[id].push_back(fake.get());
          return fake;
        },
        events, board);
    std::thread stopper([&] {
      const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(20);
      while (std::chrono::steady_clock::now() < end &&
             (finished ? !finished() : Final() < static_cast<size_t>(images)))
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
      stops = 1;
    });
    if (before) before(dispatcher);
    StatusPublisher publisher(board, dispatcher.Book(), dir_, events);
    hotfolder::Watcher watcher(settings_, folder, dispatcher, events);
    hotfolder::Watcher::Hooks hooks;
    hooks.tick = [&] {
      publisher.Publish(dispatcher.View(), false, false);
      if (onView_) onView_(dispatcher.View());
    };
    hooks.ended = [&](const hotfolder::JournalEntry& e, hotfolder::RunEnd end) {
      publisher.RecordEnd(e, end);
    };
    watcher.Run(hooks);
    stopper.join();
    document_ = board.Document();  // as the watcher left it
    // The fakes go with the watcher: what they hold is copied while they are there.
    for (const auto& [id, fakes] : fakes_)
      for (FakeServer* f : fakes) jobs_[id] += f->jobs.size();
    ASSERT_EQ(Final(), static_cast<size_t>(images));
  }
  size_t Final() const {
    size_t n = 0;
    for (const char* f : {"done", "failed", "uncertain"}) {
      std::error_code error;
      for (const auto& e : std::filesystem::directory_iterator(dir_ + "/" + f, error))
        n += e.path().extension() == ".iso" ? 1 : 0;
    }
    return n;
  }
  json Receipt(const std::string& folder, int image) const {
    return ReadJsonFile(dir_ + "/" + folder + "/img" + std::to_string(image) + ".iso.json");
  }
  size_t JobsOn(const std::string& id) { return jobs_[id]; }

  std::string dir_;
  hotfolder::Settings settings_;
  FleetSettings fleet_;
  FILE* out_;
  FILE* err_;
  std::mutex mutex_;
  std::map<std::string, std::vector<FakeServer*>> fakes_;  // owned by the watcher's seams
  std::map<std::string, size_t> jobs_;                      // jobs each server held at the end
  json document_;
  std::function<void(const hotfolder::DispatchView&)> onView_;  // each turn of the loop
};

TEST_F(FleetDispatcherTest, AnUnreachableServersImagesGoToTheOthersAndItShowsDown) {
  RunFleet({"a:1", "b:1"}, 6, [](FakeServer& fake, const std::string& id, int) {
    if (id == "b:1")
      for (int i = 0; i < 100; ++i) fake.connects.push_back(Fails(Outcome::kUnreachable, "refused"));
  });
  for (int i = 0; i < 6; ++i) {
    SCOPED_TRACE(i);
    const json r = Receipt("done", i);
    EXPECT_EQ(r.value("state", ""), "done");
    EXPECT_EQ(r.value("server", ""), "a:1");
  }
  EXPECT_EQ(JobsOn("a:1"), 6u);
  EXPECT_EQ(JobsOn("b:1"), 0u);
  ASSERT_EQ(document_["servers"].size(), 2u);
  EXPECT_EQ(document_["servers"][1]["state"], "down");
  EXPECT_EQ(document_["servers"][1]["last_error"], "refused");
  EXPECT_FALSE(document_["servers"][1]["next_retry"].is_null());
  EXPECT_EQ(document_["counters"]["by_server"]["a:1"]["done"], 6);
  EXPECT_EQ(document_["receipts"].size(), 6u);
}

TEST_F(FleetDispatcherTest, AnUploadCutBeforeItsEndGoesToAnotherServer) {
  RunFleet({"a:1", "b:1"}, 2, [](FakeServer& fake, const std::string& id, int) {
    if (id == "a:1") fake.writes.push_back(Fails(Outcome::kTimedOutBeforeBody, "reset"));
  });
  // a's first upload of each worker was cut; nothing of it is a job there.
  EXPECT_EQ(JobsOn("a:1") + JobsOn("b:1"), 2u);
  EXPECT_GE(JobsOn("b:1"), 1u);
  for (int i = 0; i < 2; ++i) EXPECT_EQ(Receipt("done", i).value("state", ""), "done");
}

TEST_F(FleetDispatcherTest, AnAcceptedJobWithoutAnswerForLostAfterIsUncertainNeverSentElsewhere) {
  fleet_.lostAfter = 0.3;
  RunFleet({"a:1", "b:1"}, 1, [](FakeServer& fake, const std::string& id, int) {
    if (id != "a:1") return;
    for (int i = 0; i < 1000; ++i) fake.statuses.push_back(StatusFails(Outcome::kUnreachable, "gone"));
  });
  const json r = Receipt("uncertain", 0);
  EXPECT_EQ(r.value("state", ""), "uncertain");
  EXPECT_EQ(r.value("server", ""), "a:1");
  EXPECT_NE(r.value("reason", "").find("--lost-after"), std::string::npos) << r.dump();
  EXPECT_EQ(JobsOn("a:1"), 1u);
  EXPECT_EQ(JobsOn("b:1"), 0u);
}

TEST_F(FleetDispatcherTest, DiscoveryDrainsAServerNoLongerListedAndANewOneJoins) {
  fleet_.failover = true;
  RunFleet({"a:1"}, 3, [](FakeServer&, const std::string&, int) {},
           [](FleetDispatcher& dispatcher) { dispatcher.SetDiscovered({"b:1"}); });
  for (int i = 0; i < 3; ++i) EXPECT_EQ(Receipt("done", i).value("server", ""), "b:1");
  EXPECT_EQ(JobsOn("a:1"), 0u);
  ASSERT_EQ(document_["servers"].size(), 2u);
  EXPECT_EQ(document_["servers"][0]["id"], "a:1");
  EXPECT_EQ(document_["servers"][0]["state"], "draining");
  EXPECT_EQ(document_["servers"][1]["id"], "b:1");
  EXPECT_EQ(document_["servers"][1]["state"], "up");
}

TEST_F(FleetDispatcherTest, AServersNextUploadGoesWhileItsEarlierJobBurns) {
  std::mutex m;
  std::vector<std::string> timeline;
  std::atomic<int> finishes{0};
  RunFleet({"a:1"}, 2, [&](FakeServer& fake, const std::string&, int worker) {
    // The first job accepted burns until the second upload has ended.
    fake.onFinish = [&, worker] {
      std::lock_guard<std::mutex> lock(m);
      timeline.push_back("finish " + std::to_string(worker));
      ++finishes;
    };
    for (int i = 0; i < 2000; ++i) fake.statuses.push_back(hotfolder::testing::Status(2));
    fake.onConnect = [&fake, &finishes] {
      if (finishes >= 2) fake.statuses.clear();  // then done
    };
  });
  ASSERT_EQ(timeline.size(), 2u);
  EXPECT_EQ(JobsOn("a:1"), 2u);
  for (int i = 0; i < 2; ++i) EXPECT_EQ(Receipt("done", i).value("state", ""), "done");
}

// A folder's discs are placed as images are: the disc a cut upload leaves goes to another
// server, while a disc that one server burned stays its own.
TEST_F(FleetDispatcherTest, AFolderDiscWhoseUploadFailedGoesElsewhereTheBurnedOnesStay) {
  const std::string folder = dir_ + "/scans";
  ::mkdir(folder.c_str(), 0755);
  for (int i = 0; i < 7; ++i)
    hotfolder::testing::WriteText(folder + "/f" + std::to_string(i), Bytes(300000, i));
  settings_.discBytes = 1 << 20;
  settings_.retryFirst = 5;  // a stays down while the rest of the set goes
  settings_.retryMax = 10;
  std::atomic<int> uploadsOnA{0};
  RunFleet({"a:1", "b:1"}, 0,
           [&](FakeServer& fake, const std::string& id, int) {
             // a's second upload (disc 2, on whichever of its workers) cannot start.
             if (id != "a:1") return;
             fake.onBegin = [&fake, &uploadsOnA] {
               if (uploadsOnA++ == 1) fake.begins.push_front(Fails(Outcome::kUnreachable, "gone"));
             };
           },
           {}, [&] { return std::filesystem::exists(dir_ + "/done/scans.json"); });
  const json discs = ReadJsonFile(dir_ + "/done/scans.json")["folder"]["discs"];
  ASSERT_EQ(discs.size(), 3u) << discs.dump(2);
  EXPECT_EQ(discs[0].value("server", ""), "a:1");
  EXPECT_EQ(discs[0].value("job_id", -1), 100);
  EXPECT_EQ(discs[1].value("server", ""), "b:1");
  for (const json& disc : discs) EXPECT_EQ(disc.value("state", ""), "done");
  EXPECT_EQ(JobsOn("a:1") + JobsOn("b:1"), 3u) << "each disc once";
  EXPECT_EQ(document_["today"]["discs"], 3);
}

// A resumed job waiting for a worker of its server (more of them than --jobs-per-server) shows
// queued for it since it was resumed, and is not looked at meanwhile: a wait beyond the interval
// plus blindAfter makes it uncertain.
TEST_F(FleetDispatcherTest, AResumedJobWaitingForAWorkerShowsQueuedAndBeyondTheRuleEndsUncertain) {
  fleet_.jobsPerServer = 1;
  settings_.blindAfter = 0.5;
  // Not named .iso: RunFleet counts only the images it dropped.
  hotfolder::testing::WriteFollowedJob(dir_, "first.img", "a:1", 7, "2026-01-01T00:00:01.000Z");
  hotfolder::testing::WriteFollowedJob(dir_, "second.img", "a:1", 8, "2026-01-01T00:00:02.000Z");
  // Job 7 burns until the boot clock passed the allowance well: job 8 waits at least as long.
  const double burnsUntil = hotfolder::BootSeconds() + 1.2;
  hotfolder::testing::QueueWatch queued("second.img");
  onView_ = [&](const hotfolder::DispatchView& view) { queued.Look(view); };
  RunFleet({"a:1"}, 0,
           [&](FakeServer& fake, const std::string&, int) {
             fake.onStatus = [&fake, burnsUntil](int job) {
               if (job == 7 && hotfolder::BootSeconds() < burnsUntil)
                 fake.statuses.push_front(hotfolder::testing::Status(2));
             };
           },
           {}, [&] {
             size_t ended = 0;
             for (const char* f : {"done", "failed", "uncertain"})
               for (const char* name : {"first.img", "second.img"})
                 ended += std::filesystem::exists(dir_ + "/" + f + "/" + name + ".json") ? 1 : 0;
             return ended == 2;
           });
  EXPECT_GE(queued.seen, 2);
  EXPECT_EQ(queued.server, "a:1");
  EXPECT_FALSE(queued.sinceMoved) << "shown queued since it was resumed";
  EXPECT_EQ(ReadJsonFile(dir_ + "/done/first.img.json").value("state", ""), "done");
  const json waited = ReadJsonFile(dir_ + "/uncertain/second.img.json");
  EXPECT_EQ(waited.value("state", ""), "uncertain") << waited.dump(2);
  EXPECT_TRUE(waited.value("outage_while_following", false)) << waited.dump(2);
  EXPECT_NE(waited.value("reason", "").find("unlooked at for"), std::string::npos) << waited.dump(2);
}

}  // namespace
}  // namespace tavonet::fleet
