// SPDX-License-Identifier: GPL-2.0-or-later
// The intake's loop with the one-server dispatcher against scripted fake servers (one per
// worker): images go up one at a time in arrival order, one waiting for the upload slot is said
// queued (never uploading), and the next upload goes while the earlier job burns.
#include "hotfolder/one_server_dispatcher.h"

#include <gtest/gtest.h>

#include <memory>
#include <mutex>

#include "hotfolder/heartbeat.h"
#include "runner_fixture.h"

namespace tavonet::hotfolder::testing {
namespace {

class OneServerDispatcherTest : public IntakeFixture {};

TEST_F(OneServerDispatcherTest, ImagesGoUpOneAtATimeInArrivalOrderWhileEarlierJobsBurn) {
  std::vector<std::string> bodies;
  for (int i = 0; i < 5; ++i) {
    bodies.push_back(Bytes(150000, static_cast<unsigned>(i)));
    Drop("img" + std::to_string(i) + ".iso", bodies.back());
  }
  std::mutex mutex;
  std::vector<std::string> timeline;          // "begin", "end" of each upload, in order
  std::vector<std::pair<FakeServer*, size_t>> order;  // each upload: its fake, its job there
  std::vector<std::unique_ptr<FakeServer>> fakes;  // one per worker, kept after the run
  jobs_ = 2;
  seams_ = [&](const std::string&, int) {
    FakeServer* f = fakes.emplace_back(std::make_unique<FakeServer>()).get();
    f->onWrite = [&, f](int piece) {
      if (piece != 0) return;
      // Each job burns a while, so that the next upload goes meanwhile.
      f->statuses.assign(20, Status(2));
      f->statuses.push_back(Status(4));
      std::lock_guard<std::mutex> lock(mutex);
      timeline.push_back("begin");
      order.emplace_back(f, f->jobs.size());
    };
    f->onFinish = [&] {
      std::lock_guard<std::mutex> lock(mutex);
      timeline.push_back("end");
    };
    return std::unique_ptr<BurnServer>(std::make_unique<ForwardingServer>(*f));
  };
  RunUntil([&] {
    for (int i = 0; i < 5; ++i)
      if (!Exists(Path("done/img" + std::to_string(i) + ".iso.json"))) return false;
    return true;
  });
  // One upload at a time, in the order the images came in.
  ASSERT_EQ(timeline.size(), 10u);
  for (size_t i = 0; i < timeline.size(); ++i) EXPECT_EQ(timeline[i], i % 2 ? "end" : "begin") << i;
  ASSERT_EQ(order.size(), 5u);
  for (size_t i = 0; i < order.size(); ++i) EXPECT_TRUE(order[i].first->jobs[order[i].second] == bodies[i]) << i;
  const std::string text = Out();
  EXPECT_NE(text.find("img1.iso: queued for fake"), std::string::npos) << text;
  EXPECT_LT(text.find("img0.iso: uploaded as"), text.find("img1.iso: uploading to")) << text;
  EXPECT_LT(text.find("img1.iso: uploaded as"), text.find("img0.iso: done")) << "not while job 0 burned";
}

// Resumed jobs wait for a worker of their server (here more of them than its jobs), shown queued
// for it since they were resumed; no one looks at a job while it waits, so a wait beyond the
// interval plus blindAfter makes it uncertain as any time unlooked at does, while the job looked
// at all along is done.
TEST_F(OneServerDispatcherTest, AResumedJobWaitingForAWorkerShowsQueuedAndBeyondTheRuleEndsUncertain) {
  settings_.blindAfter = 0.5;
  WriteFollowedJob(dir_, "first.iso", "fake", 7, "2026-01-01T00:00:01.000Z");
  WriteFollowedJob(dir_, "second.iso", "fake", 8, "2026-01-01T00:00:02.000Z");
  // Job 7 burns until the boot clock passed the allowance well: job 8 waits at least as long.
  const double burnsUntil = BootSeconds() + 1.2;
  server_.onStatus = [&](int job) {
    if (job == 7 && BootSeconds() < burnsUntil) server_.statuses.push_front(Status(2));
  };
  QueueWatch queued("second.iso");
  tick_ = [&](const Dispatcher& dispatcher) { queued.Look(dispatcher.View()); };
  RunUntil([&] { return Final("first.iso") && Final("second.iso"); });
  EXPECT_GE(queued.seen, 2);
  EXPECT_EQ(queued.server, "fake");
  EXPECT_FALSE(queued.sinceMoved) << "shown queued since it was resumed";
  EXPECT_EQ(ReadJsonFile(Path("done/first.iso.json")).value("state", ""), "done");
  const nlohmann::json waited = ReadJsonFile(Path("uncertain/second.iso.json"));
  EXPECT_EQ(waited.value("state", ""), "uncertain") << waited.dump(2);
  EXPECT_TRUE(waited.value("outage_while_following", false)) << waited.dump(2);
  EXPECT_NE(waited.value("reason", "").find("unlooked at for"), std::string::npos) << waited.dump(2);
  EXPECT_NE(Err().find("second.iso: job 8 was not looked at for"), std::string::npos) << Err();
  EXPECT_NE(Err().find("s (it waited for a free worker of its server)"), std::string::npos) << Err();
}

}  // namespace
}  // namespace tavonet::hotfolder::testing
