// tavonet watch killed with SIGKILL at random moments, over and over, while it takes, uploads,
// waits for answers and follows jobs on tavonet-sim, then left to finish: every image must end
// exactly once in done/, failed/ or uncertain/, and the server's spool must never hold an image
// twice. Run by scripts/test-hardening (stage watchkill), inside the private network namespace.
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
const EnvChanges kPace = {{"TAVONET_WATCH_PACE_MS", "20"}};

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

  std::map<std::string, int> killsIn;  // phase at the kill -> kills
  dropSome(6);
  for (int kill = 0; kill < kKills; ++kill) {
    if (kill % 3 == 0) dropSome(2);
    Watcher watcher(hot, sim, {"--settle", "0.1"}, kPace);
    ASSERT_TRUE(watcher.Started()) << watcher.Err();
    std::this_thread::sleep_for(
        std::chrono::milliseconds(std::uniform_int_distribution<int>(100, 900)(random)));
    ++killsIn[PhaseNow(hot)];
    watcher.Kill();
  }
  dropSome(kImages);

  // Left to finish.
  Watcher last(hot, sim, {"--settle", "0.1"}, kPace);
  ASSERT_TRUE(last.Started()) << last.Err();
  const bool finished = WaitFor(
      [&] {
        for (const auto& [name, bytes] : images) {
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
  for (const auto& [name, bytes] : images) {
    SCOPED_TRACE(name);
    const std::vector<std::string> folders = hot.FinalFoldersOf(name);
    ASSERT_EQ(folders.size(), 1u) << "in " << folders.size() << " final folders";
    const std::string& folder = folders[0];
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
    const auto inSpool = spooled.find(sha);
    const int jobs = inSpool == spooled.end() ? 0 : inSpool->second;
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
  // No fault was injected but the kills: nothing else has a reason to fail.
  EXPECT_EQ(failures, "") << "images failed without a fault";
  for (const char* folder : {"done", "failed", "uncertain"}) {
    for (const std::string& file : FilesIn(hot.Path(folder))) {
      const bool known = images.count(file) != 0 || images.count(file.substr(0, file.size() - 5)) != 0 ||
                         (file.size() > 4 && file.compare(file.size() - 4, 4, ".bmp") == 0);
      EXPECT_TRUE(known) << folder << "/" << file << " is a second copy";
    }
  }

  std::printf("watch kill loop: %d kills, %zu images in %.1f s\n", kKills, images.size(), seconds);
  std::printf("  kills by the state of the image in .work/ at the kill:");
  for (const auto& [phase, count] : killsIn) std::printf(" %s %d,", phase.c_str(), count);
  std::printf("\n  outcomes: done %d, failed %d (label not sent %d), uncertain %d; spool jobs %zu\n",
              outcomes["done"], outcomes["failed"], labelsNotSent, outcomes["uncertain"], spooled.size());
}

}  // namespace
}  // namespace tavonet::testing
