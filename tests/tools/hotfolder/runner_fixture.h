// SPDX-License-Identifier: GPL-2.0-or-later
// A hot folder in a temporary directory with the state machine's parts around a fake server.
#ifndef TAVONET_TESTS_TOOLS_HOTFOLDER_RUNNER_FIXTURE_H
#define TAVONET_TESTS_TOOLS_HOTFOLDER_RUNNER_FIXTURE_H

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <atomic>
#include <cstdio>
#include <functional>
#include <memory>
#include <string>

#include "fake_server.h"
#include "hotfolder/dispatcher.h"
#include "hotfolder/events.h"
#include "hotfolder/image_runner.h"
#include "hotfolder/journal.h"
#include "hotfolder/mover.h"
#include "hotfolder/server_workers.h"
#include "hotfolder/settings.h"

namespace tavonet::hotfolder::testing {

std::string MakeTempDir();
void RemoveTree(const std::string& path);
std::string ReadText(const std::string& path);
void WriteText(const std::string& path, const std::string& text);
nlohmann::json ReadJsonFile(const std::string& path);
std::string Bytes(size_t count, unsigned seed);

// The journal and the image in dir/.work/ of job jobId that server accepted and a watcher
// followed until it stopped just now (its heartbeat fresh), as a restart finds them; takenAt
// orders the journals.
void WriteFollowedJob(const std::string& dir, const std::string& name, const std::string& server,
                      int jobId, const std::string& takenAt);

// What a dispatcher's views showed of one image in the queue, view after view.
struct QueueWatch {
  explicit QueueWatch(std::string name) : image(std::move(name)) {}
  void Look(const DispatchView& view);

  std::string image;
  int seen = 0;                  // views that listed it queued
  std::string server;            // the server it was shown waiting for
  WallClock::time_point since;   // the time it was shown queued since, first
  bool sinceMoved = false;       // whether a later view showed another
};

class HotFolderFixture : public ::testing::Test {
 protected:
  HotFolderFixture();
  ~HotFolderFixture() override;

  std::string Path(const std::string& sub) const { return dir_ + "/" + sub; }
  // data as image name in .work/ with a journal in state taken, as the watcher takes it; with a
  // label beside it when label is not empty (labelBytes, or a small "BM" file).
  JournalEntry Taken(const std::string& name, const std::string& data,
                     const std::string& label = "", const std::string& labelBytes = "");
  RunEnd Run(JournalEntry& entry);
  RunEnd Settle(JournalEntry& entry);
  nlohmann::json Receipt(const std::string& folder, const std::string& image) const;
  // What the events wrote so far.
  std::string Out() const;
  std::string Err() const;

  std::string dir_;
  Settings settings_;
  FakeServer server_;
  FakePause pause_;
  std::unique_ptr<Journal> journal_;
  std::unique_ptr<Mover> mover_;
  FILE* out_ = nullptr;
  FILE* err_ = nullptr;
  std::unique_ptr<Events> events_;
};

// A hot folder DIR (BASE/hot) run by the watcher's intake with the one-server dispatcher around
// the fake server (or the seams seams_ makes), with short waits.
class IntakeFixture : public ::testing::Test {
 public:
  IntakeFixture();
  ~IntakeFixture() override;

  std::string Path(const std::string& sub) const { return dir_ + "/" + sub; }
  // data renamed into DIR as name.
  void Drop(const std::string& name, const std::string& data) const;
  // Runs the watcher until until() holds, a script raised signals_ (1: stop once the upload
  // under way ended, 2: abort it), or 20 s passed; actor runs beside it first.
  void RunUntil(const std::function<bool()>& until, const std::function<void()>& actor = {});
  // Whether name has a receipt in a final folder.
  bool Final(const std::string& name) const;
  // What the events wrote to standard output and to standard error so far.
  std::string Out() const;
  std::string Err() const;

  std::string base_, dir_;
  Settings settings_;
  FakeServer server_;
  int jobs_ = 1;        // the dispatcher's jobs at once (its workers)
  SeamFactory seams_;   // each worker's seam; none: each passes every request to server_,
                        // which only one worker may use
  std::function<void(const Dispatcher&)> tick_;  // on the intake's thread, each turn of its loop
  std::atomic<int> signals_{0};
  FILE* out_ = nullptr;
  FILE* err_ = nullptr;
};

}  // namespace tavonet::hotfolder::testing

#endif  // TAVONET_TESTS_TOOLS_HOTFOLDER_RUNNER_FIXTURE_H
