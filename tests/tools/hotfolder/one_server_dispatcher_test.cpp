// SPDX-License-Identifier: GPL-2.0-or-later
// The intake's loop with the one-server dispatcher against scripted fake servers (one per
// worker): images go up one at a time in arrival order, one waiting for the upload slot is said
// queued (never uploading), and the next upload goes while the earlier job burns.
#include "hotfolder/one_server_dispatcher.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <mutex>
#include <thread>

#include "hotfolder/watcher.h"
#include "runner_fixture.h"

namespace tavonet::hotfolder::testing {
namespace {

TEST(OneServerDispatcher, ImagesGoUpOneAtATimeInArrivalOrderWhileEarlierJobsBurn) {
  const std::string base = MakeTempDir(), dir = base + "/hot";
  ::mkdir(dir.c_str(), 0755);
  Settings settings;
  settings.dir = dir;
  settings.server = "fake";
  settings.interval = 0.01;
  settings.settle = 0;
  std::vector<std::string> bodies;
  for (int i = 0; i < 5; ++i) {
    bodies.push_back(Bytes(150000, static_cast<unsigned>(i)));
    WriteText(base + "/drop", bodies.back());
    ::rename((base + "/drop").c_str(), (dir + "/img" + std::to_string(i) + ".iso").c_str());
  }
  std::mutex mutex;
  std::vector<std::string> timeline;          // "begin", "end" of each upload, in order
  std::vector<std::pair<FakeServer*, size_t>> order;  // each upload: its fake, its job there
  FILE* out = std::tmpfile();
  FILE* err = std::tmpfile();
  Events events(out, err, false);
  std::atomic<bool> stop{false};
  WatchedFolder folder(dir, 0, StopSource{[&] { return stop ? 1 : 0; }, -1}, nullptr);
  OneServerDispatcher dispatcher(settings, 2, "fake", [&](const std::string&, int) {
    auto fake = std::make_unique<FakeServer>();
    FakeServer* f = fake.get();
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
    return fake;
  }, events, folder);
  Watcher watcher(settings, folder, dispatcher, events);
  std::thread stopper([&] {
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (std::chrono::steady_clock::now() < end) {
      size_t done = 0;
      for (int i = 0; i < 5; ++i) done += Exists(dir + "/done/img" + std::to_string(i) + ".iso.json");
      if (done == 5) break;
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    stop = true;
  });
  watcher.Run();
  stopper.join();
  // One upload at a time, in the order the images came in.
  ASSERT_EQ(timeline.size(), 10u);
  for (size_t i = 0; i < timeline.size(); ++i) EXPECT_EQ(timeline[i], i % 2 ? "end" : "begin") << i;
  ASSERT_EQ(order.size(), 5u);
  for (size_t i = 0; i < order.size(); ++i) EXPECT_TRUE(order[i].first->jobs[order[i].second] == bodies[i]) << i;
  std::fflush(out);
  std::rewind(out);
  std::string text(1 << 16, '\0');
  text.resize(std::fread(&text[0], 1, text.size(), out));
  EXPECT_NE(text.find("img1.iso: queued for fake"), std::string::npos) << text;
  EXPECT_LT(text.find("img0.iso: uploaded as"), text.find("img1.iso: uploading to")) << text;
  EXPECT_LT(text.find("img1.iso: uploaded as"), text.find("img0.iso: done")) << "not while job 0 burned";
  std::fclose(out);
  std::fclose(err);
  RemoveTree(base);
}

}  // namespace
}  // namespace tavonet::hotfolder::testing
