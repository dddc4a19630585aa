// SPDX-License-Identifier: GPL-2.0-or-later
// Folders dropped into the hot folder, through the intake, the one-server dispatcher and the
// state machine against the scripted fake server: a spanned folder goes up one disc at a time,
// each disc the image its plan makes with its own label; a stop or an abort at any step of a
// set and a restart send no disc twice and lose none; a disc that fails or becomes uncertain
// ends the set, the receipt saying what became of every disc.
#include "hotfolder/folder_discs.h"

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <cstring>
#include <functional>
#include <set>

#include "discimage/disc_image.h"
#include "hotfolder/folder_layout.h"
#include "hotfolder/image_reader.h"
#include "runner_fixture.h"

namespace tavonet::hotfolder::testing {
namespace {

using nlohmann::json;

constexpr int64_t kDate = 1700000000;

bool Logged(const FakeServer& server, const std::string& what) {
  return std::find(server.log.begin(), server.log.end(), what) != server.log.end();
}

class FolderJobTest : public IntakeFixture {
 public:
  FolderJobTest() {
    settings_.medium = "1M";
    settings_.discBytes = 1 << 20;
    settings_.imageDate = kDate;
  }

  // A folder outside the hot folder, files f0, f1, ... of the sizes given (a subfolder holds
  // the last), with the images its discs make by the settings' capacity and date.
  void MakeFolder(const std::string& name, const std::vector<size_t>& sizes) {
    const std::string top = base_ + "/" + name;
    ::mkdir(top.c_str(), 0755);
    ::mkdir((top + "/sub").c_str(), 0755);
    for (size_t i = 0; i < sizes.size(); ++i) {
      const std::string file = (i + 1 == sizes.size() ? "sub/f" : "f") + std::to_string(i);
      WriteText(top + "/" + file, Bytes(sizes[i], static_cast<unsigned>(i + 1)));
    }
    discimage::ImageOptions options;
    options.date = settings_.imageDate;
    options.discBytes = settings_.discBytes;
    const discimage::FolderPlan plan(top, options);
    ASSERT_TRUE(plan.Ok()) << plan.Error();
    expected_.clear();
    for (int disc = 1; disc <= plan.DiscCount(); ++disc) {
      discimage::DiscImage image(plan, disc);
      std::string bytes(image.Size(), '\0');
      size_t done = 0;
      for (ssize_t n; (n = image.Read(&bytes[done], bytes.size() - done)) > 0;) done += n;
      ASSERT_EQ(image.Read(&bytes[0], 1), 0) << image.Error();
      expected_.push_back(bytes);
    }
  }
  // The folder made outside, moved in.
  void Drop(const std::string& name) const {
    ::rename((base_ + "/" + name).c_str(), Path(name).c_str());
  }

  std::vector<std::string> expected_;  // the images of the folder's discs, in order
};

// The width and height a BMP's header gives.
std::pair<int32_t, int32_t> BmpSize(const std::string& bmp) {
  int32_t width = 0, height = 0;
  if (bmp.size() < 26 || bmp.compare(0, 2, "BM") != 0) return {0, 0};
  std::memcpy(&width, bmp.data() + 18, 4);
  std::memcpy(&height, bmp.data() + 22, 4);
  return {width, height < 0 ? -height : height};
}

TEST_F(FolderJobTest, ASpannedFolderGoesUpOneDiscAtATimeEachWithItsOwnLabel) {
  MakeFolder("scans", std::vector<size_t>(7, 300000));
  ASSERT_EQ(expected_.size(), 3u);
  WriteText(Path("scans.svg"),
            "<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"60\" height=\"60\"><text y=\"20\">"
            "{disc} of {discs}</text><text y=\"40\">{volume_id} {files} {sha256}</text></svg>");
  settings_.labelLook.size = {64, 48};
  Drop("scans");
  RunUntil([&] { return Final("scans"); });

  const json receipt = ReadJsonFile(Path("done/scans.json"));
  ASSERT_EQ(receipt.value("state", ""), "done") << receipt.dump(2) << Err();
  EXPECT_EQ(receipt.value("kind", ""), "folder");
  EXPECT_FALSE(receipt.contains("job_id")) << "a set has no one job id";
  EXPECT_TRUE(receipt["label"].value("sent", false)) << "every disc's label went up";
  EXPECT_EQ(ReadText(Path("done/scans/sub/f6")), Bytes(300000, 7)) << "the folder goes to done/";
  EXPECT_TRUE(Exists(Path("done/scans.svg")));
  const json& discs = receipt["folder"]["discs"];
  ASSERT_EQ(discs.size(), 3u);
  ASSERT_EQ(server_.jobs.size(), 3u);
  std::set<std::string> labels;
  for (size_t i = 0; i < 3; ++i) {
    SCOPED_TRACE(i + 1);
    EXPECT_TRUE(server_.jobs[i] == expected_[i]) << "not the image of its disc";
    EXPECT_EQ(discs[i].value("state", ""), "done");
    EXPECT_EQ(discs[i].value("job_id", -1), static_cast<int>(i + 1));
    EXPECT_EQ(discs[i].value("image_bytes", 0u), expected_[i].size());
    EXPECT_EQ(discs[i].value("image_sha256", ""), Sha256OfBytes(expected_[i]));
    EXPECT_EQ(discs[i].value("manifest_sha256", "").size(), 64u);
    EXPECT_EQ(discs[i].value("volume_id", ""), "SCANS_" + std::to_string(i + 1));
    EXPECT_TRUE(discs[i]["label"].value("sent", false));
    EXPECT_EQ(BmpSize(server_.labelsSent.at(i)), std::make_pair(64, 48));
    labels.insert(server_.labelsSent.at(i));
  }
  EXPECT_EQ(labels.size(), 3u) << "each disc's label is its own";
  // Each disc goes up once the one before was seen done.
  const auto at = [&](const std::string& what) {
    return std::find(server_.log.begin(), server_.log.end(), what) - server_.log.begin();
  };
  size_t begins = 0;
  for (size_t i = 0; i < server_.log.size(); ++i) {
    if (server_.log[i] != "begin") continue;
    if (begins > 0) {
      EXPECT_GT(static_cast<long>(i), at("status " + std::to_string(begins)));
    }
    ++begins;
  }
  EXPECT_FALSE(Exists(Path(".work/scans")));
}

// A folder whose name is not UTF-8 keeps its bytes: it and the label beside it (found in other
// letters) end in done/ under them, and the receipt holds the name escaped.
TEST_F(FolderJobTest, AFolderWhoseNameIsNotUtf8KeepsItsBytes) {
  settings_.medium.clear();
  settings_.discBytes = 0;
  const std::string name = "caf\xE9";
  MakeFolder(name, {5000});
  ASSERT_EQ(expected_.size(), 1u);
  const std::string label = "BM" + Bytes(60, 1);
  WriteText(Path(name + ".BMP"), label);
  Drop(name);
  RunUntil([&] { return Final(name); });
  const json receipt = ReadJsonFile(Path("done/" + name + ".json"));
  ASSERT_EQ(receipt.value("state", ""), "done") << receipt.dump(2) << Err();
  EXPECT_EQ(receipt.value("image", ""), "caf\\xE9");
  EXPECT_EQ(receipt["label"].value("file", ""), "caf\\xE9.BMP");
  EXPECT_EQ(receipt.value("job_id", -1), 1) << "a set of one disc reads like an image";
  EXPECT_EQ(ReadText(Path("done/" + name + "/sub/f0")), Bytes(5000, 1));
  EXPECT_EQ(ReadText(Path("done/" + name + ".BMP")), label);
  ASSERT_EQ(server_.jobs.size(), 1u);
  EXPECT_TRUE(server_.jobs[0] == expected_[0]);
  EXPECT_EQ(server_.labelsSent, std::vector<std::string>{label});
}

// A stop or an abort at each step of a set of three, then a restart: every disc is one job of
// its own image, none twice, none lost.
TEST_F(FolderJobTest, AStopAtAnyStepOfASetAndARestartSendNoDiscTwiceAndLoseNone) {
  struct Case {
    const char* name;
    std::function<void(FakeServer&, std::atomic<int>&)> arm;
    const char* journalState;  // the state of the disc under way as the stop left it
    int disc;                  // that disc
  };
  const Case cases[] = {
      {"aborted in disc 2's upload",
       [](FakeServer& s, std::atomic<int>& signals) {
         s.onWrite = [&](int piece) { if (s.uploadsBegun == 2 && piece == 2) signals = 2; };
       },
       "uploading", 2},
      {"stopped while disc 1 went up",
       [](FakeServer& s, std::atomic<int>& signals) { s.onFinish = [&] { signals = 1; }; },
       "following", 1},
      {"stopped as disc 1 was seen done",
       [](FakeServer& s, std::atomic<int>& signals) {
         s.onStatus = [&](int job) { if (job == 1) signals = 1; };
       },
       "taken", 2},
      {"stopped while disc 2 was followed",
       [](FakeServer& s, std::atomic<int>& signals) {
         s.statuses = {Status(4), Status(2)};
         s.onStatus = [&](int job) { if (job == 2) signals = 1; };
       },
       "following", 2},
  };
  MakeFolder("set", std::vector<size_t>(7, 300000));
  ASSERT_EQ(expected_.size(), 3u);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    server_ = FakeServer();
    signals_ = 0;
    RemoveTree(Path("done"));
    ASSERT_EQ(std::system(("cp -a " + base_ + "/set " + Path("set.copy")).c_str()), 0);
    ::rename(Path("set.copy").c_str(), Path("set").c_str());
    c.arm(server_, signals_);
    RunUntil([&] { return Final("set"); });
    ASSERT_NE(signals_, 0) << "the stop never came";
    const json journal = ReadJsonFile(Journal(Path(kWorkFolder)).PathOf("set"));
    EXPECT_EQ(journal.value("state", ""), c.journalState) << journal.dump(2);
    EXPECT_EQ(journal["folder"].value("disc", 0), c.disc);

    FakeServer before = server_;
    server_.onWrite = nullptr;
    server_.onFinish = nullptr;
    server_.onStatus = nullptr;
    signals_ = 0;
    RunUntil([&] { return Final("set"); });
    const json receipt = ReadJsonFile(Path("done/set.json"));
    ASSERT_EQ(receipt.value("state", ""), "done") << receipt.dump(2) << Err();
    ASSERT_EQ(server_.jobs.size(), 3u) << ::testing::PrintToString(server_.log);
    for (size_t i = 0; i < 3; ++i) {
      EXPECT_TRUE(server_.jobs[i] == expected_[i]) << "disc " << i + 1;
      EXPECT_EQ(receipt["folder"]["discs"][i].value("job_id", -1), static_cast<int>(i + 1));
    }
    EXPECT_GE(before.jobs.size(), static_cast<size_t>(c.disc - 1));
  }
}

// A disc that fails or becomes uncertain ends the set: the discs after it are never sent, and
// the receipt says what became of each.
TEST_F(FolderJobTest, AFailedOrUncertainDiscEndsTheSet) {
  struct Case {
    const char* name;
    std::vector<size_t> sizes;
    uint64_t discBytes;
    std::function<void(FolderJobTest&)> arm;
    const char* ends;
    std::vector<const char*> discStates;
    size_t jobs;
    std::vector<const char*> reasons;  // parts of the receipt's reason
  };
  const std::vector<size_t> six(7, 300000);
  const Case cases[] = {
      {"disc 2's answer lost after its last byte", six, 1 << 20,
       [](FolderJobTest& t) { t.server_.finishes = {Answer{}, Fails(Outcome::kNoAnswerAfterBody)}; },
       "uncertain", {"done", "uncertain", "not-sent"}, 2,
       {"disc 2 of 3 is uncertain: ", "; disc 1 was burned (job 1), disc 3 was not sent"}},
      {"disc 1's job failed on the server", six, 1 << 20,
       [](FolderJobTest& t) { t.server_.statuses = {Status(2), Status(5)}; },
       "failed", {"failed", "not-sent", "not-sent"}, 1,
       {"disc 1 of 3 failed: job 1 failed on", "; discs 2 and 3 were not sent"}},
      {"the folder changed in .work/ after disc 1", six, 1 << 20,
       [](FolderJobTest& t) {
         t.server_.onStatus = [&t](int) { WriteText(t.Path(".work/set/f0"), "changed"); };
       },
       "failed", {"done", "failed", "not-sent"}, 1,
       {"disc 2 of 3 failed: the folder changed in .work/ after it was divided into 3 disc(s)"}},
      {"a file grew while disc 2's image was made", {1500000, 1500000, 1500000, 4000000},
       5 << 20,
       [](FolderJobTest& t) {
         t.server_.onWrite = [&t](int piece) {
           if (t.server_.uploadsBegun == 2 && piece == 1) {
             std::FILE* f = std::fopen(t.Path(".work/set/sub/f3").c_str(), "ab");
             std::fputs("more", f);
             std::fclose(f);
           }
         };
       },
       "failed", {"done", "failed"}, 1, {"disc 2 of 2 failed: ", "sub/f3 changed"}},
      {"a label that cannot be made", six, 1 << 20,
       [](FolderJobTest& t) {
         WriteText(t.Path("set.svg"), "<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"9\" "
                                      "height=\"9\"><text>{title}</text></svg>");
       },
       "failed", {"failed", "not-sent", "not-sent"}, 0,
       {"the label of disc 1: its label set.svg names {title}, for which no value is given"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    server_ = FakeServer();
    RemoveTree(Path("failed"));
    RemoveTree(Path("uncertain"));
    ::unlink(Path("set.svg").c_str());
    settings_.discBytes = c.discBytes;
    RemoveTree(base_ + "/set");
    MakeFolder("set", c.sizes);
    c.arm(*this);
    Drop("set");
    RunUntil([&] { return Final("set"); });
    const json receipt = ReadJsonFile(Path(std::string(c.ends) + "/set.json"));
    ASSERT_EQ(receipt.value("state", ""), c.ends) << receipt.dump(2) << Err();
    for (const char* part : c.reasons) {
      EXPECT_NE(receipt.value("reason", "").find(part), std::string::npos) << receipt.value("reason", "");
    }
    const json& discs = receipt["folder"]["discs"];
    ASSERT_EQ(discs.size(), c.discStates.size()) << receipt.dump(2);
    for (size_t i = 0; i < discs.size(); ++i) {
      EXPECT_EQ(discs[i].value("state", ""), c.discStates[i]) << i + 1;
    }
    EXPECT_EQ(server_.jobs.size(), c.jobs) << ::testing::PrintToString(server_.log);
    if (c.jobs == 0) {
      EXPECT_FALSE(Logged(server_, "connect")) << "asked the server for nothing";
    }
    EXPECT_TRUE(Exists(Path(std::string(c.ends) + "/set/f0")));
  }
}

}  // namespace
}  // namespace tavonet::hotfolder::testing
