// SPDX-License-Identifier: GPL-2.0-or-later
// The watcher over a real folder and a fake server: a same-name image waits behind a stuck one
// and goes once it clears, labels match in any case, and a restart sorts out what a crash left.
#include "hotfolder/watcher.h"

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cstdio>
#include <chrono>
#include <thread>

#include "hotfolder/folder_layout.h"
#include "hotfolder/heartbeat.h"
#include "hotfolder/image_reader.h"
#include "hotfolder/mover.h"
#include "hotfolder/one_server_dispatcher.h"
#include "runner_fixture.h"

namespace tavonet::hotfolder::testing {
namespace {

using Clock = std::chrono::steady_clock;

bool WaitFor(const std::function<bool()>& done, double seconds) {
  const auto end = Clock::now() + std::chrono::duration<double>(seconds);
  while (Clock::now() < end) {
    if (done()) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  return done();
}

class WatcherTest : public IntakeFixture {};

TEST_F(WatcherTest, ASameNameImageWaitsBehindAStuckOneAndGoesWhenItClears) {
  const std::string first = Bytes(80000, 1), second = Bytes(80000, 2);
  const std::string label = "BM" + Bytes(50, 3);
  WriteText(Path("up.bmp"), label);  // the label first, in other letters than its image
  Drop("UP.ISO", first);
  // done/ cannot be written (replaced by a file) once the first image is being burnt.
  server_.onConnect = [&] {
    if (server_.log.size() == 1) {
      RemoveTree(Path("done"));
      WriteText(Path("done"), "in the way");
    }
  };
  const auto held = [&] {
    const std::optional<JournalEntry> entry = Journal(Path(kWorkFolder)).Read("UP.ISO");
    return entry && entry->state == ImageState::kDone;
  };
  RunUntil([&] { return Exists(Path("done/UP-2.ISO.json")); },
           [&] {
             ASSERT_TRUE(WaitFor(held, 10));
             Drop("UP.ISO", second);
             std::this_thread::sleep_for(std::chrono::milliseconds(400));
             EXPECT_EQ(ReadText(Path("UP.ISO")), second) << "taken while its name was in use";
             ::unlink(Path("done").c_str());
             ::mkdir(Path("done").c_str(), 0755);
           });
  EXPECT_EQ(ReadText(Path("done/UP.ISO")), first);
  EXPECT_EQ(ReadText(Path("done/up.bmp")), label);
  EXPECT_EQ(ReadJsonFile(Path("done/UP.ISO.json"))["label"].value("file", ""), "up.bmp");
  EXPECT_EQ(ReadText(Path("done/UP-2.ISO")), second);
  const std::string err = Err();
  EXPECT_EQ(server_.jobs.size(), 2u) << err << ::testing::PrintToString(server_.log);
  EXPECT_NE(err.find("UP.ISO: done, but "), std::string::npos) << err;
  EXPECT_NE(err.find("UP.ISO: an item of the same name is still in .work/"), std::string::npos) << err;
}

TEST_F(WatcherTest, ARestartSortsOutWhatACrashLeftInWork) {
  ::mkdir(Path(kWorkFolder).c_str(), 0755);
  Journal journal(Path(kWorkFolder));
  // Stopped between the journal and the move: the image is still in the folder.
  WriteText(Path("between.iso"), Bytes(5000, 4));
  JournalEntry entry;
  entry.image = "between.iso";
  entry.takenAt = UtcNow();
  ASSERT_TRUE(journal.Write(entry));
  // An image no journal speaks for (its upload may have been made), and a lone label.
  WriteText(Path(std::string(kWorkFolder) + "/orphan.iso"), Bytes(5000, 5));
  WriteText(Path(std::string(kWorkFolder) + "/lone.bmp"), "BM");
  // The bitmap drawn for an item that left .work/ (stopped before it was removed).
  const std::string drawn = Path(std::string(kWorkFolder) + "/" + RenderedLabelName("left.iso", 2));
  WriteText(drawn, "BM");
  RunUntil([&] {
    return Exists(Path("done/between.iso.json")) && Exists(Path("uncertain/orphan.iso.json"));
  });
  EXPECT_EQ(server_.jobs.size(), 1u);
  EXPECT_NE(ReadJsonFile(Path("uncertain/orphan.iso.json")).value("reason", "").find("without a journal"),
            std::string::npos);
  EXPECT_EQ(ReadText(Path("lone.bmp")), "BM");
  EXPECT_FALSE(Exists(drawn));
}

// A watcher started again resumes a followed job; the time since the last watcher's sign of life
// is a time no one looked at it: beyond the interval plus a few seconds (or from another boot,
// or with no sign at all) the job ends uncertain however done its server says it is. Its
// receipt gives that time only where a heartbeat of this boot measured it: else it is unknown.
TEST_F(WatcherTest, AResumedJobNoWatcherLookedAtForAWhileEndsUncertain) {
  struct Case {
    const char* name;
    std::string heartbeat;  // the file's text; "" for none
    const char* ends;
    const char* unobserved;  // the receipt's unobserved_seconds: "absent", "null", "30 s or more"
    const char* said;        // in the warning at the start ("" for none) and in the reason
    const char* across;
  };
  char recent[128], old[128];
  std::snprintf(recent, sizeof recent, "%s %.3f\n", BootId().c_str(), BootSeconds() - 1);
  std::snprintf(old, sizeof old, "%s %.3f\n", BootId().c_str(), BootSeconds() - 30);
  const Case cases[] = {
      {"looked at a second ago", recent, "done", "absent", "", ""},
      {"last looked at 30 s ago", old, "uncertain", "30 s or more", "was not looked at for 3",
       "unlooked at for 3"},
      {"looked at in another boot", "0f0f0f0f-another-boot 5.000\n", "uncertain", "null",
       "was not looked at since before the machine last started", "a time that cannot be known"},
      {"no sign of a watcher", "", "uncertain", "null",
       "was not looked at for a time that cannot be known", "a time that cannot be known"},
  };
  int n = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string name = "resumed" + std::to_string(++n) + ".iso";
    WriteFollowedJob(dir_, name, "fake", 7, UtcNow());
    const std::string beat = Path(std::string(kWorkFolder) + "/" + kHeartbeatFile);
    ::unlink(beat.c_str());
    if (!c.heartbeat.empty()) WriteText(beat, c.heartbeat);
    RunUntil([&] { return Exists(Path(std::string(c.ends) + "/" + name + ".json")); });
    const nlohmann::json receipt = ReadJsonFile(Path(std::string(c.ends) + "/" + name + ".json"));
    EXPECT_EQ(receipt.value("state", ""), c.ends) << receipt.dump(2);
    EXPECT_EQ(receipt.value("outage_while_following", false), std::string(c.ends) == "uncertain");
    const std::string unobserved = c.unobserved;
    if (unobserved == "absent") {
      EXPECT_FALSE(receipt.contains("unobserved_seconds")) << receipt.dump(2);
    } else if (unobserved == "null") {  // no number is made up for it
      ASSERT_TRUE(receipt.contains("unobserved_seconds")) << receipt.dump(2);
      EXPECT_TRUE(receipt["unobserved_seconds"].is_null()) << receipt.dump(2);
    } else {
      EXPECT_GE(receipt.value("unobserved_seconds", 0.0), 30.0) << receipt.dump(2);
    }
    EXPECT_NE(receipt.value("reason", "").find(c.across), std::string::npos) << receipt.dump(2);
    if (*c.said != '\0') {
      EXPECT_NE(Err().find(name + ": job 7 " + c.said), std::string::npos) << Err();
    }
  }
}

TEST(HotFolderFiles, HashesAndMovesWithoutReplacing) {
  const std::string dir = MakeTempDir();
  WriteText(dir + "/a", "abc");
  WriteText(dir + "/b", "other");
  uint64_t size = 0;
  std::string error;
  EXPECT_EQ(Sha256OfFile(dir + "/a", &size, &error),
            "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad");
  EXPECT_EQ(size, 3u);
  EXPECT_EQ(MoveNoReplace(dir + "/a", dir + "/b"), EEXIST);
  EXPECT_EQ(ReadText(dir + "/b"), "other");
  EXPECT_EQ(MoveNoReplace(dir + "/a", dir + "/c"), 0);
  EXPECT_FALSE(Exists(dir + "/a"));
  EXPECT_EQ(Sha256OfFile(dir + "/missing", &size, &error), "");
  EXPECT_NE(error.find("cannot read"), std::string::npos);
  RemoveTree(dir);
}

}  // namespace
}  // namespace tavonet::hotfolder::testing
