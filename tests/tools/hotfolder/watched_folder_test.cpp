// SPDX-License-Identifier: GPL-2.0-or-later
// The watched folder with real inotify: a file is taken once closed and settled (a writer that
// closes and reopens it is waited for), a rename-in at once, a folder once its whole tree has
// settled; hard links are taken and symbolic links refused with a reason; the lock is the
// folder itself; a folder removed or renamed stops the watch.
#include "hotfolder/watched_folder.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <map>
#include <thread>

#include "hotfolder/folder_layout.h"
#include "runner_fixture.h"

namespace tavonet::hotfolder::testing {
namespace {

using Clock = std::chrono::steady_clock;

class WatchedFolderTest : public ::testing::Test {
 protected:
  WatchedFolderTest() : base_(MakeTempDir()), dir_(base_ + "/hot") { ::mkdir(dir_.c_str(), 0755); }
  ~WatchedFolderTest() override { RemoveTree(base_); }

  std::unique_ptr<WatchedFolder> Watch(double settle) {
    return std::make_unique<WatchedFolder>(
        dir_, settle, StopSource{[] { return 0; }, -1},
        [this](const std::string& name, const std::string& why) { refused_[name] += why + "\n"; });
  }
  std::string Path(const std::string& name) const { return dir_ + "/" + name; }

  std::string base_, dir_;
  std::map<std::string, std::string> refused_;
};

void Append(const std::string& path, const std::string& text) {
  std::FILE* file = std::fopen(path.c_str(), "ab");
  std::fputs(text.c_str(), file);
  std::fclose(file);
}

TEST_F(WatchedFolderTest, AWriterThatClosesAndReopensIsWaitedForAndTakenOnce) {
  // A settle time well above the 100 ms between pieces, so that a slow machine keeps the gap.
  auto folder = Watch(1.0);
  // Ten pieces, each written by an open, a write and a close, 100 ms apart.
  for (int i = 0; i < 10; ++i) {
    Append(Path("grown.iso"), std::string(1000, static_cast<char>('a' + i)));
    EXPECT_EQ(folder->Next(0.1), std::nullopt) << "taken after piece " << i;
  }
  EXPECT_EQ(folder->Next(5.0), std::optional<std::string>("grown.iso"));
  EXPECT_EQ(folder->Next(1.5), std::nullopt) << "taken twice";
}

// A folder is taken once nothing in its tree changed for the settle time, however deep the
// change and however it came (made here, moved in, there at the start), and never while empty.
TEST_F(WatchedFolderTest, AFolderIsTakenOnceNothingInItsTreeChangedForTheSettleTime) {
  ::mkdir(Path("there").c_str(), 0755);
  WriteText(Path("there/file"), "at the start");
  auto folder = Watch(0.8);
  ::mkdir(Path("made").c_str(), 0755);
  EXPECT_EQ(folder->Next(5.0), std::optional<std::string>("there"));
  EXPECT_EQ(folder->Next(1.0), std::nullopt) << "an empty folder was taken";
  ::mkdir(Path("made/deep").c_str(), 0755);
  // Written deep in the tree every 0.2 s, well inside the settle time.
  for (int i = 0; i < 5; ++i) {
    Append(Path("made/deep/file"), std::string(1000, static_cast<char>('a' + i)));
    EXPECT_EQ(folder->Next(0.2), std::nullopt) << "taken while written, after piece " << i;
  }
  ::mkdir((base_ + "/moved").c_str(), 0755);
  WriteText(base_ + "/moved/file", "moved in");
  ::rename((base_ + "/moved").c_str(), Path("moved").c_str());
  const auto start = Clock::now();
  EXPECT_EQ(folder->Next(5.0), std::optional<std::string>("made"));
  EXPECT_GE(std::chrono::duration<double>(Clock::now() - start).count(), 0.5);
  EXPECT_EQ(folder->Next(5.0), std::optional<std::string>("moved")) << "a folder moved in settles too";
  EXPECT_EQ(folder->Next(1.0), std::nullopt) << "taken twice";
}

TEST_F(WatchedFolderTest, ARenameInIsTakenAtOnceAFileStillOpenIsNot) {
  auto folder = Watch(30.0);
  const int open = ::open(Path("open.iso").c_str(), O_WRONLY | O_CREAT, 0644);
  ASSERT_GE(open, 0);
  ASSERT_EQ(::write(open, "data", 4), 4);
  WriteText(Path("moved.iso.part"), "image");
  ::rename(Path("moved.iso.part").c_str(), Path("moved.iso").c_str());
  const auto start = Clock::now();
  EXPECT_EQ(folder->Next(5.0), std::optional<std::string>("moved.iso"));
  EXPECT_LT(std::chrono::duration<double>(Clock::now() - start).count(), 4.0);
  EXPECT_EQ(folder->Next(0.5), std::nullopt);
  ::close(open);
}

TEST_F(WatchedFolderTest, HardLinksAreTakenSymbolicLinksRefusedWithAReason) {
  WriteText(base_ + "/outside.iso", "linked");
  auto folder = Watch(0.2);
  ASSERT_EQ(::link((base_ + "/outside.iso").c_str(), Path("hard.iso").c_str()), 0);
  ASSERT_EQ(::symlink((base_ + "/outside.iso").c_str(), Path("soft.iso").c_str()), 0);
  EXPECT_EQ(folder->Next(3.0), std::optional<std::string>("hard.iso"));
  EXPECT_EQ(folder->Next(0.5), std::nullopt);
  ASSERT_EQ(refused_.count("soft.iso"), 1u);
  EXPECT_NE(refused_["soft.iso"].find("symbolic link"), std::string::npos);
  EXPECT_EQ(refused_["soft.iso"].find('\n'), refused_["soft.iso"].size() - 1) << "said twice";
}

TEST_F(WatchedFolderTest, TheLockIsTheFolderItselfNotAFileInIt) {
  auto first = Watch(1.0);
  // A clean-up script removes every file it finds.
  ::unlink((dir_ + "/" + kWorkFolder + "/" + kPidFile).c_str());
  try {
    Watch(1.0);
    ADD_FAILURE() << "a second watcher took the folder";
  } catch (const FolderError& e) {
    EXPECT_NE(std::string(e.what()).find("already watched"), std::string::npos) << e.what();
  }
  first.reset();
  EXPECT_NO_THROW(Watch(1.0));
}

TEST_F(WatchedFolderTest, AFolderRemovedOrRenamedStopsTheWatch) {
  struct Case {
    const char* name;
    std::function<void(const std::string& dir)> change;
  };
  const Case cases[] = {
      {"removed with everything in it", [](const std::string& dir) { RemoveTree(dir); }},
      {"renamed", [](const std::string& dir) { ::rename(dir.c_str(), (dir + "-old").c_str()); }},
      {"renamed and replaced by a new folder", [](const std::string& dir) {
         ::rename(dir.c_str(), (dir + "-old").c_str());
         ::mkdir(dir.c_str(), 0755);
       }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    RemoveTree(dir_);
    RemoveTree(dir_ + "-old");
    ::mkdir(dir_.c_str(), 0755);
    auto folder = Watch(1.0);
    c.change(dir_);
    const auto start = Clock::now();
    EXPECT_THROW(folder->Sleep(5.0), FolderGone);
    EXPECT_LT(std::chrono::duration<double>(Clock::now() - start).count(), 3.0);
  }
}

}  // namespace
}  // namespace tavonet::hotfolder::testing
