// SPDX-License-Identifier: GPL-2.0-or-later
// tavonet watch killed with SIGKILL at random moments, over and over, while it takes, uploads,
// waits for answers and follows jobs on tavonet-sim, then left to finish: every image and every
// folder must end exactly once in done/, failed/ or uncertain/, and the server's spool must
// never hold an image twice, nor a disc of a folder's set (each made reproducible from
// SOURCE_DATE_EPOCH, so that a disc sent twice shows as the same bytes twice). Run by
// scripts/test-hardening (stage watchkill), inside the private network namespace.
// TAVONET_KILL_SEED repeats a run; the figures go to standard output.
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <random>
#include <thread>

#include "hot_folder_fixture.h"
#include "tool_fixture.h"

namespace tavonet::testing {
namespace {

using nlohmann::json;
namespace fs = std::filesystem;

constexpr int kKills = 36;
constexpr int kImages = 30;
constexpr char kEpoch[] = "1700000000";
const EnvChanges kPace = {{"TAVONET_WATCH_PACE_MS", "20"}, {"SOURCE_DATE_EPOCH", kEpoch}};
// Folders are divided into discs of 1 MiB.
const std::vector<std::string> kWatch = {"--settle", "0.1", "--medium", "1M"};

// A folder dropped during the kills: its files, and the SHA-256 of each of its discs' images as
// tavonet image makes them.
struct DroppedFolder {
  std::map<std::string, std::string> files;
  std::vector<std::string> discs;
};

// The states of the images in .work/ that are not final yet ("-" when there is none).
std::string PhaseNow(const HotFolder& hot) {
  std::string phases;
  std::error_code error;
  for (const auto& entry : fs::directory_iterator(hot.Path(".work"), error)) {
    const std::string name = entry.path().filename().string();
    if (name.rfind(".job-", 0) != 0 || entry.path().extension() != ".json") continue;
    const std::string state = ReadJson(entry.path().string()).value("state", "");
    if (state.empty() || state == "done" || state == "failed" || state == "uncertain") continue;
    phases += (phases.empty() ? "" : "+") + state;
  }
  return phases.empty() ? "-" : phases;
}

TEST(WatchKillLoop, EveryImageEndsOnceAndIsSpooledAtMostOnce) {
  TAVONET_REQUIRE_NETNS();
  unsigned seed = static_cast<unsigned>(std::random_device{}());
  if (const char* text = std::getenv("TAVONET_KILL_SEED")) seed = static_cast<unsigned>(std::strtoul(text, nullptr, 10));
  std::printf("watch kill loop: seed %u (TAVONET_KILL_SEED repeats it)\n", seed);
  std::mt19937 random(seed);
  const auto start = std::chrono::steady_clock::now();

  // Uploads paced by the watcher (20 ms per 64 KiB piece), an answer that takes 150 ms after the
  // last byte, and jobs whose statuses step every 250 ms: each image spends time in every
  // phase a kill can hit.
  SpoolSim sim({"--delay", "image=150"}, 250);
  ASSERT_TRUE(sim.Started()) << sim.Log();
  HotFolder hot(sim);
  std::map<std::string, std::string> images;  // name -> bytes
  int dropped = 0;
  auto dropSome = [&](int count) {
    for (int i = 0; i < count && dropped < kImages; ++i, ++dropped) {
      const std::string name = "disc-" + std::to_string(dropped) + ".iso";
      if (dropped % 4 == 1) hot.Drop("disc-" + std::to_string(dropped) + ".bmp", SmallBmp(16, 16));
      images[name] = RandomBytes(std::uniform_int_distribution<size_t>(500000, 2000000)(random));
      hot.Drop(name, images[name]);
    }
  };

  std::map<std::string, DroppedFolder> folders;
  auto dropFolder = [&] {
    const std::string name = "set-" + std::to_string(folders.size());
    const std::string stage = hot.base + "/" + name;
    ::mkdir(stage.c_str(), 0755);
    DroppedFolder& folder = folders[name];
    for (int i = 0; i < 3; ++i) {
      const std::string file = "part-" + std::to_string(i);
      folder.files[file] = RandomBytes(std::uniform_int_distribution<size_t>(300000, 500000)(random));
      WriteFileText(stage + "/" + file, folder.files[file]);
    }
    const ProcessResult image = RunTool({"image", stage, "-o", hot.base + "/" + name + ".iso",
                                         "--medium", "1M", "--json", "--quiet"},
                                        {{"SOURCE_DATE_EPOCH", kEpoch}});
    ASSERT_EQ(image.exitCode, 0) << image.err;
    const json report = json::parse(image.out, nullptr, false);
    for (const json& disc : report.value("discs", json::array())) {
      folder.discs.push_back(disc.value("image_sha256", ""));
    }
    ASSERT_EQ(::rename(stage.c_str(), hot.Path(name).c_str()), 0);
  };

  std::map<std::string, int> killsIn;  // phase at the kill -> kills
  dropSome(6);
  for (int kill = 0; kill < kKills; ++kill) {
    if (kill % 3 == 0) dropSome(2);
    if (kill % 12 == 2) dropFolder();
    Watcher watcher(hot, sim, kWatch, kPace);
    ASSERT_TRUE(watcher.Started()) << watcher.Err();
    std::this_thread::sleep_for(
        std::chrono::milliseconds(std::uniform_int_distribution<int>(100, 900)(random)));
    ++killsIn[PhaseNow(hot)];
    watcher.Kill();
  }
  dropSome(kImages);

  // Left to finish.
  Watcher last(hot, sim, kWatch, kPace);
  ASSERT_TRUE(last.Started()) << last.Err();
  const bool finished = WaitFor(
      [&] {
        for (const auto& [name, bytes] : images) {
          if (hot.FinalFoldersOf(name).empty()) return false;
        }
        for (const auto& [name, folder] : folders) {
          if (hot.FinalFoldersOf(name).empty()) return false;
        }
        return true;
      },
      90);
  EXPECT_TRUE(finished) << last.Out() << last.Err();
  EXPECT_EQ(last.Terminate(), 0) << last.Err();
  const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();

  std::map<std::string, int> outcomes;
  std::string failures;  // name: reason, one a line
  int labelsNotSent = 0;
  const std::map<std::string, int> spooled = sim.SpooledImages();
  // The jobs of the spool that hold an image of this SHA-256.
  const auto jobsOf = [&](const std::string& sha) {
    const auto inSpool = spooled.find(sha);
    return inSpool == spooled.end() ? 0 : inSpool->second;
  };
  // The one final folder that holds name ("" when it is not exactly one).
  const auto finalOf = [&](const std::string& name) {
    const std::vector<std::string> finals = hot.FinalFoldersOf(name);
    EXPECT_EQ(finals.size(), 1u) << name << " is in " << finals.size() << " final folders";
    return finals.size() == 1 ? finals[0] : std::string();
  };
  for (const auto& [name, bytes] : images) {
    SCOPED_TRACE(name);
    const std::string folder = finalOf(name);
    if (folder.empty()) continue;
    ++outcomes[folder];
    const json receipt = hot.Receipt(folder, name);
    if (folder == "failed") {
      // The one failure kills may cause: a label not sent because the job outwaited the server's
      // label window (ten job steps) while the watcher was down between the image's acceptance
      // and its label (a restart sends a label still due).
      const bool labelNotSent = receipt["label"].is_object() && !receipt["label"].value("sent", true);
      if (labelNotSent) {
        ++labelsNotSent;
      } else {
        failures += name + ": " + receipt.value("reason", "") + "\n";
      }
    }
    EXPECT_EQ(receipt.value("state", ""), folder);
    EXPECT_TRUE(ReadFileText(hot.Path(folder + "/" + name)) == bytes) << "not the bytes dropped";
    EXPECT_FALSE(fs::exists(hot.Path(name)));
    EXPECT_FALSE(fs::exists(hot.Path(".work/" + name)));
    const std::string sha = Sha256Hex(bytes);
    const int jobs = jobsOf(sha);
    EXPECT_LE(jobs, 1) << "burned " << jobs << " times";
    if (folder == "done") {
      EXPECT_EQ(jobs, 1);
      EXPECT_EQ(receipt.value("image_sha256", ""), sha);
      EXPECT_EQ(receipt.value("final_status", -1), 4);
      if (receipt["label"].is_object()) {
        EXPECT_TRUE(receipt["label"].value("sent", false)) << "done without its label";
      }
    }
  }
  // A folder, as an image: once in a final folder, whole, each of its discs spooled at most once
  // (and once each when done).
  std::map<std::string, int> folderOutcomes;
  size_t discsSpooled = 0;
  for (const auto& [name, dropped] : folders) {
    SCOPED_TRACE(name);
    const std::string folder = finalOf(name);
    if (folder.empty()) continue;
    ++folderOutcomes[folder];
    const json receipt = hot.Receipt(folder, name);
    EXPECT_EQ(receipt.value("state", ""), folder);
    if (folder == "failed") failures += name + ": " + receipt.value("reason", "") + "\n";
    for (const auto& [file, bytes] : dropped.files) {
      EXPECT_TRUE(ReadFileText(hot.Path(folder + "/" + name + "/" + file)) == bytes) << file;
    }
    const json discs = receipt["folder"].value("discs", json::array());
    ASSERT_EQ(discs.size(), dropped.discs.size()) << receipt.dump(2);
    for (size_t i = 0; i < dropped.discs.size(); ++i) {
      const int jobs = jobsOf(dropped.discs[i]);
      discsSpooled += static_cast<size_t>(jobs);
      EXPECT_LE(jobs, 1) << "disc " << i + 1 << " burned " << jobs << " times";
      if (folder == "done") {
        EXPECT_EQ(jobs, 1) << "disc " << i + 1;
        EXPECT_EQ(discs[i].value("image_sha256", ""), dropped.discs[i]);
      }
    }
  }
  // No fault was injected but the kills: nothing else has a reason to fail.
  EXPECT_EQ(failures, "") << "images failed without a fault";
  for (const char* folder : {"done", "failed", "uncertain"}) {
    for (const std::string& file : FilesIn(hot.Path(folder))) {
      const std::string stem = file.size() > 5 ? file.substr(0, file.size() - 5) : file;
      const bool known = images.count(file) != 0 || images.count(stem) != 0 ||
                         folders.count(file) != 0 || folders.count(stem) != 0 ||
                         (file.size() > 4 && file.compare(file.size() - 4, 4, ".bmp") == 0);
      EXPECT_TRUE(known) << folder << "/" << file << " is a second copy";
    }
  }

  std::printf("watch kill loop: %d kills, %zu images in %.1f s\n", kKills, images.size(), seconds);
  std::printf("  kills by the state of the image in .work/ at the kill:");
  for (const auto& [phase, count] : killsIn) std::printf(" %s %d,", phase.c_str(), count);
  std::printf("\n  outcomes: done %d, failed %d (label not sent %d), uncertain %d; spool jobs %zu\n",
              outcomes["done"], outcomes["failed"], labelsNotSent, outcomes["uncertain"], spooled.size());
  std::printf("  folders: %zu (done %d, uncertain %d), %zu of their discs spooled\n", folders.size(),
              folderOutcomes["done"], folderOutcomes["uncertain"], discsSpooled);
}

}  // namespace
}  // namespace tavonet::testing
