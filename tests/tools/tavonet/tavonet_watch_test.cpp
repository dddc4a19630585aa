// SPDX-License-Identifier: GPL-2.0-or-later
// tavonet watch run as a process against tavonet-sim on loopback: images dropped into the hot
// folder end in done/ with their receipts, in order of arrival; a watcher killed or a server
// stopped mid-job loses and repeats no image; refusals end in failed/ with the reason; one
// watcher per folder.
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <thread>

#include "hot_folder_fixture.h"
#include "tool_fixture.h"

namespace tavonet::testing {
namespace {

using nlohmann::json;
namespace fs = std::filesystem;

// The simulator's job step here: short, so that a job ends within a test's wait.
constexpr int kJobStepMs = 100;

bool Exists(const std::string& path) { return fs::exists(fs::symlink_status(path)); }

// The name a second image of the same name gets in done/ ("disc.iso" -> "disc-2.iso").
std::string Numbered(const std::string& name, int n) {
  const size_t dot = name.rfind('.');
  return name.substr(0, dot) + "-" + std::to_string(n) + (dot == std::string::npos ? "" : name.substr(dot));
}

// The regular files of a folder, by name, without the ones starting with ".".
std::vector<std::string> Files(const std::string& dir) {
  std::vector<std::string> out;
  std::error_code error;
  for (const auto& entry : fs::directory_iterator(dir, error)) {
    const std::string name = entry.path().filename().string();
    if (entry.is_regular_file() && name[0] != '.') out.push_back(name);
  }
  std::sort(out.begin(), out.end());
  return out;
}

class ToolWatchTest : public ::testing::Test {
 protected:
  void SetUp() override { TAVONET_REQUIRE_NETNS(); }
};

// Checks that an image ended in done/ exactly once, with a receipt that matches the spool.
void ExpectDoneOnce(const HotFolder& hot, const SpoolSim& sim, const std::string& name,
                    const std::string& data) {
  SCOPED_TRACE(name);
  const json receipt = hot.Receipt("done", name);
  ASSERT_FALSE(receipt.empty()) << ReadFileText(hot.Path("done/" + name + ".json"));
  EXPECT_EQ(ReadFileText(hot.Path("done/" + name)), data);
  EXPECT_EQ(receipt["state"], "done");
  EXPECT_EQ(receipt["image"], name);
  EXPECT_EQ(receipt["server"], sim.Address());
  EXPECT_EQ(receipt["image_bytes"], data.size());
  EXPECT_EQ(receipt["final_status"], 4);
  ASSERT_FALSE(receipt["statuses"].empty());
  EXPECT_EQ(receipt["statuses"].back()["status"], 4);
  EXPECT_GT(receipt["upload"].value("bytes_per_second", 0.0), 0.0);
  const std::string sha = receipt.value("image_sha256", "");
  EXPECT_EQ(sim.SpooledImages()[sha], 1);
  const int jobId = receipt.value("job_id", -1);
  EXPECT_EQ(ReadFileText(sim.Spool() + "/job-" + std::to_string(jobId) + "/image.tvg"), data);
  // Nowhere else: not a second time in done/, not in failed/, .work/ or the folder.
  for (const char* folder : {"", "/.work", "/failed"}) {
    for (const std::string& file : Files(hot.dir + folder)) EXPECT_NE(file, name) << folder;
  }
  EXPECT_FALSE(Exists(hot.Path("done/" + Numbered(name, 2))));
}

TEST_F(ToolWatchTest, ImagesArrivingByRenameAndSlowWriteEndInDoneInArrivalOrder) {
  SpoolSim sim({}, kJobStepMs);
  ASSERT_TRUE(sim.Started()) << sim.Log();
  HotFolder hot(sim);
  // Already there at start-up: taken once its size has stopped changing.
  const std::string early = RandomBytes(70000);
  WriteFileText(hot.Path("early.iso"), early);
  // Never taken.
  for (const char* name : {".hidden.iso", "partial.iso.part", "scratch.tmp", "orphan.bmp"}) {
    WriteFileText(hot.Path(name), "x");
  }
  Watcher watcher(hot, sim);
  ASSERT_TRUE(watcher.Started()) << watcher.Err();
  ASSERT_TRUE(WaitFor([&] { return Exists(hot.Path("done/early.iso.json")); }, 10)) << watcher.Out()
                                                                                   << watcher.Err();

  // Three in a row by rename, then one written slowly in place.
  const std::string a = RandomBytes(300000), b = RandomBytes(200001), c = RandomBytes(100002);
  hot.Drop("a.iso", a);
  hot.Drop("b.img", b);
  hot.Drop("c.iso", c);
  const std::string slow = RandomBytes(2 * 65536);
  {
    const int fd = ::open(hot.Path("slow.iso").c_str(), O_WRONLY | O_CREAT | O_EXCL, 0600);
    ASSERT_GE(fd, 0);
    ASSERT_EQ(::write(fd, slow.data(), 65536), 65536);
    // Longer than --settle and than a, b and c take: a file still open is not taken.
    ASSERT_TRUE(WaitFor([&] { return Exists(hot.Path("done/c.iso.json")); }, 10)) << watcher.Err();
    std::this_thread::sleep_for(std::chrono::milliseconds(500));
    EXPECT_TRUE(Exists(hot.Path("slow.iso")));
    EXPECT_FALSE(Exists(hot.Path(".work/slow.iso")));
    ASSERT_EQ(::write(fd, slow.data() + 65536, 65536), 65536);
    ::close(fd);
  }
  ASSERT_TRUE(WaitFor([&] { return Exists(hot.Path("done/slow.iso.json")); }, 10)) << watcher.Err();
  EXPECT_EQ(watcher.Terminate(), 0);

  ExpectDoneOnce(hot, sim, "early.iso", early);
  ExpectDoneOnce(hot, sim, "a.iso", a);
  ExpectDoneOnce(hot, sim, "b.img", b);
  ExpectDoneOnce(hot, sim, "c.iso", c);
  ExpectDoneOnce(hot, sim, "slow.iso", slow);
  int previous = 0;
  for (const char* name : {"early.iso", "a.iso", "b.img", "c.iso", "slow.iso"}) {
    const int id = hot.Receipt("done", name).value("job_id", -1);
    EXPECT_GT(id, previous) << name << " was not burned in order of arrival";
    previous = id;
  }
  for (const char* name : {".hidden.iso", "partial.iso.part", "scratch.tmp", "orphan.bmp"}) {
    EXPECT_EQ(ReadFileText(hot.Path(name)), "x") << name;
  }
  EXPECT_EQ(Files(hot.Path("failed")), std::vector<std::string>{});
  EXPECT_EQ(watcher.Err(), "");
}

TEST_F(ToolWatchTest, ALabelBesideTheImageIsSentAndKeptWithIt) {
  SpoolSim sim({}, kJobStepMs);
  ASSERT_TRUE(sim.Started()) << sim.Log();
  HotFolder hot(sim);
  Watcher watcher(hot, sim);
  ASSERT_TRUE(watcher.Started()) << watcher.Err();
  const std::string image = RandomBytes(150000), label = SmallBmp(64, 48);
  hot.Drop("disc.bmp", label);  // the label first, then its image
  hot.Drop("disc.iso", image);
  ASSERT_TRUE(WaitFor([&] { return Exists(hot.Path("done/disc.iso.json")); }, 15)) << watcher.Err();
  EXPECT_EQ(watcher.Terminate(), 0);

  ExpectDoneOnce(hot, sim, "disc.iso", image);
  const json receipt = hot.Receipt("done", "disc.iso");
  EXPECT_EQ(receipt["label"]["file"], "disc.bmp");
  EXPECT_EQ(receipt["label"]["bytes"], label.size());
  EXPECT_EQ(receipt["label"]["sent"], true);
  EXPECT_EQ(ReadFileText(hot.Path("done/disc.bmp")), label);
  const json job = ReadJson(sim.Spool() + "/job-" + std::to_string(receipt.value("job_id", -1)) +
                            "/job.json");
  EXPECT_EQ(job["label"].value("sha256", ""), receipt["label"].value("sha256", "?"));
  // Every status the job went through, the label step included, each with its time.
  std::vector<int> statuses;
  for (const json& s : receipt["statuses"]) {
    statuses.push_back(s["status"].get<int>());
    EXPECT_TRUE(s.contains("at"));
  }
  EXPECT_EQ(statuses.back(), 4);
  EXPECT_NE(std::find(statuses.begin(), statuses.end(), 3), statuses.end()) << receipt.dump();
}

// Stopped at a moment of the job and started again: the image ends in done/ exactly once, and
// the spool holds it once.
TEST_F(ToolWatchTest, AWatcherStoppedMidJobAndStartedAgainFinishesTheImageOnce) {
  struct Case {
    const char* name;
    int signal;
    int times;                // how often it is sent
    bool duringUpload;        // else once the server accepted the image
    int uploadsAfterRestart;  // upload attempts the receipt counts in the end
  };
  const Case cases[] = {
      {"SIGKILL during the upload", SIGKILL, 1, true, 2},
      {"SIGKILL while following the job", SIGKILL, 1, false, 1},
      {"SIGTERM during the upload: it ends the upload first", SIGTERM, 1, true, 1},
      {"SIGTERM twice during the upload: it aborts the upload", SIGTERM, 2, true, 2},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Slow job steps, so that following takes a while.
    SpoolSim sim({}, 400);
    ASSERT_TRUE(sim.Started()) << sim.Log();
    HotFolder hot(sim);
    const std::string image = RandomBytes(1 << 20);  // 16 pieces of 64 KiB, 80 ms each
    {
      Watcher watcher(hot, sim, {}, {{"TAVONET_WATCH_PACE_MS", "80"}});
      ASSERT_TRUE(watcher.Started()) << watcher.Err();
      hot.Drop("disc.iso", image);
      const auto inPhase = [&] {
        const json r = hot.Journal("disc.iso");
        const std::string state = r.value("state", "");
        return c.duringUpload ? state == "uploading" : (state == "accepted" || state == "following");
      };
      ASSERT_TRUE(WaitFor(inPhase, 10)) << watcher.Out() << watcher.Err();
      if (c.duringUpload) std::this_thread::sleep_for(std::chrono::milliseconds(250));
      if (c.signal == SIGKILL) {
        watcher.Kill();
      } else {
        for (int i = 0; i < c.times; ++i) {
          // Apart, so that the kernel does not merge them into one.
          if (i > 0) std::this_thread::sleep_for(std::chrono::milliseconds(100));
          ::kill(watcher.Pid(), c.signal);
        }
        ASSERT_TRUE(WaitFor([&] { return watcher.Exited(); }, 10)) << watcher.Err();
        EXPECT_EQ(watcher.Terminate(), 0) << watcher.Err();
      }
      // Not lost: it waits in .work/ for the next start.
      EXPECT_EQ(ReadFileText(hot.Path(".work/disc.iso")), image);
      EXPECT_FALSE(Exists(hot.Path("done/disc.iso")));
    }
    const json before = hot.Journal("disc.iso");
    Watcher again(hot, sim);
    ASSERT_TRUE(again.Started()) << again.Err();
    ASSERT_TRUE(WaitFor([&] { return Exists(hot.Path("done/disc.iso.json")); }, 15))
        << again.Out() << again.Err();
    EXPECT_EQ(again.Terminate(), 0);
    ExpectDoneOnce(hot, sim, "disc.iso", image);
    const json receipt = hot.Receipt("done", "disc.iso");
    EXPECT_EQ(receipt.value("upload_attempts", 0), c.uploadsAfterRestart);
    if (before.contains("job_id")) {
      // Followed, not uploaded again.
      EXPECT_EQ(receipt["job_id"], before["job_id"]);
      EXPECT_NE(again.Out().find("disc.iso: resumed (job "), std::string::npos) << again.Out();
    }
  }
}

TEST_F(ToolWatchTest, AnUnreachableServerIsRetriedWithBackoffAndTheImageKept) {
  SpoolSim sim({}, kJobStepMs);
  ASSERT_TRUE(sim.Started()) << sim.Log();
  HotFolder hot(sim);
  const std::string image = RandomBytes(1 << 20);
  Watcher watcher(hot, sim, {}, {{"TAVONET_WATCH_PACE_MS", "80"}});
  ASSERT_TRUE(watcher.Started()) << watcher.Err();
  hot.Drop("disc.iso", image);
  ASSERT_TRUE(WaitFor([&] { return hot.Journal("disc.iso").value("state", "") == "uploading"; },
                      10));
  std::this_thread::sleep_for(std::chrono::milliseconds(200));
  sim.Stop();  // in the middle of the upload
  // Waits 0.2, 0.4, 0.8, 0.8 s: the wait doubles up to --retry-max.
  ASSERT_TRUE(WaitFor([&] { return watcher.Err().find("; retry 4 in 0.8 s") != std::string::npos; },
                      10))
      << watcher.Err();
  EXPECT_EQ(ReadFileText(hot.Path(".work/disc.iso")), image);
  EXPECT_EQ(Files(hot.Path("failed")), std::vector<std::string>{});
  const std::vector<std::string> lines = Lines(watcher.Err());
  ASSERT_GE(lines.size(), 4u);
  for (size_t i = 0; i < 4; ++i) {
    const char* waits[] = {"0.2", "0.4", "0.8", "0.8"};
    EXPECT_EQ(lines[i].rfind("tavonet: disc.iso: ", 0), 0u) << lines[i];
    const std::string end = "; retry " + std::to_string(i + 1) + " in " + waits[i] + " s";
    EXPECT_EQ(lines[i].substr(lines[i].size() - std::min(lines[i].size(), end.size())), end);
  }

  // Back on the same port and spool, with job ids of its own.
  ASSERT_TRUE(sim.Start({"--first-job-id", "100"})) << sim.Log();
  ASSERT_TRUE(WaitFor([&] { return Exists(hot.Path("done/disc.iso.json")); }, 15)) << watcher.Err();
  EXPECT_EQ(watcher.Terminate(), 0);
  ExpectDoneOnce(hot, sim, "disc.iso", image);
  const json receipt = hot.Receipt("done", "disc.iso");
  EXPECT_EQ(receipt["job_id"], 100);
  EXPECT_GE(receipt.value("retries", 0), 4);
}

TEST_F(ToolWatchTest, APermanentRefusalEndsInFailedWithTheReason) {
  struct Case {
    const char* name;
    std::vector<std::string> simArgs;
    bool label;
    const char* reason;  // the start of the receipt's reason, SERVER replaced
    const char* code;    // a key the result codes hold
  };
  const Case cases[] = {
      {"image refused as malformed", {"--status-code", "image=400"}, false,
       "SERVER did not accept the image", "exit_status"},
      {"job failed on the server", {"--fail-jobs"}, false, "job 1 failed on SERVER", "job_status"},
      {"label for a server without a printer", {"--no-label-printer"}, true,
       "SERVER does not print labels", "exit_status"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    SpoolSim sim(c.simArgs, kJobStepMs);
    ASSERT_TRUE(sim.Started()) << sim.Log();
    HotFolder hot(sim);
    Watcher watcher(hot, sim);
    ASSERT_TRUE(watcher.Started()) << watcher.Err();
    const std::string image = RandomBytes(100000);
    if (c.label) hot.Drop("disc.bmp", SmallBmp(8, 8));
    hot.Drop("disc.iso", image);
    ASSERT_TRUE(WaitFor([&] { return Exists(hot.Path("failed/disc.iso.json")); }, 10))
        << watcher.Out() << watcher.Err();
    // A failed image is not a failure of the watcher: it keeps watching.
    EXPECT_FALSE(watcher.Exited());
    EXPECT_EQ(watcher.Terminate(), 0);

    std::string reason = c.reason;
    reason.replace(reason.find("SERVER"), 6, sim.Address());
    const json receipt = hot.Receipt("failed", "disc.iso");
    EXPECT_EQ(receipt["state"], "failed");
    EXPECT_EQ(receipt.value("reason", "").rfind(reason, 0), 0u) << receipt.dump(2);
    // Result codes are said in words; their numbers are in result_codes.
    EXPECT_EQ(receipt.value("reason", "").find("(result"), std::string::npos) << receipt.dump(2);
    EXPECT_TRUE(receipt["result_codes"].contains(c.code)) << receipt.dump(2);
    EXPECT_EQ(ReadFileText(hot.Path("failed/disc.iso")), image);
    if (c.label) {
      EXPECT_TRUE(Exists(hot.Path("failed/disc.bmp")));
    }
    EXPECT_EQ(Files(hot.Path("done")), std::vector<std::string>{});
    EXPECT_EQ(Files(hot.Path(".work")), std::vector<std::string>{});
    // A refused image looks like a busy server until it came three times: two retry lines,
    // then the failure. No secret in them or in the receipt.
    const std::vector<std::string> lines = Lines(watcher.Err());
    ASSERT_FALSE(lines.empty());
    EXPECT_EQ(lines.back().rfind("tavonet: disc.iso failed: " + reason, 0), 0u) << lines.back();
    for (size_t i = 0; i + 1 < lines.size(); ++i) {
      EXPECT_NE(lines[i].find("; retry " + std::to_string(i + 1) + " in "), std::string::npos)
          << lines[i];
    }
    for (const std::string& text :
         {watcher.Out(), watcher.Err(), ReadFileText(hot.Path("failed/disc.iso.json"))}) {
      EXPECT_EQ(text.find(sim.Password()), std::string::npos);
    }
  }
}

// The login is checked at start: refused credentials end the watcher (status 5) before it
// takes any image, and before it says it is watching; a login failure that may be a busy server
// is asked again twice first.
TEST_F(ToolWatchTest, ARefusedLoginEndsTheWatcherAtStart) {
  SpoolSim sim({}, kJobStepMs);
  ASSERT_TRUE(sim.Started()) << sim.Log();
  HotFolder hot(sim);
  WriteFileText(hot.PasswordPath(), "not-" + sim.Password() + "\n");
  const std::string image = RandomBytes(1000);
  hot.Drop("disc.iso", image);
  Watcher watcher(hot, sim);
  EXPECT_EQ(watcher.WaitExit(10), 5) << watcher.Err();
  EXPECT_EQ(watcher.Out(), "");
  const std::vector<std::string> lines = Lines(watcher.Err());
  ASSERT_EQ(lines.size(), 1u) << watcher.Err();
  EXPECT_EQ(lines[0].rfind("tavonet: login as alice on " + sim.Address() +
                               " failed: the server refused the user name or password", 0),
            0u)
      << lines[0];
  EXPECT_EQ(lines[0].find(sim.Password()), std::string::npos);
  EXPECT_EQ(ReadFileText(hot.Path("disc.iso")), image);
  EXPECT_EQ(Files(hot.Path("failed")), std::vector<std::string>{});
}

TEST_F(ToolWatchTest, ASecondWatcherOnTheSameFolderIsRefused) {
  SpoolSim sim({}, kJobStepMs);
  ASSERT_TRUE(sim.Started()) << sim.Log();
  HotFolder hot(sim);
  Watcher first(hot, sim);
  ASSERT_TRUE(first.Started()) << first.Err();
  const ProcessResult second = RunTool({"watch", hot.dir, "--server", sim.Address(), "--user",
                                        "alice", "--password-file", hot.PasswordPath()});
  EXPECT_EQ(second.exitCode, 2);
  EXPECT_EQ(second.err.rfind("tavonet: " + hot.dir + " is already watched by another tavonet watch (pid ", 0),
            0u)
      << second.err;
  EXPECT_EQ(Lines(second.err).size(), 1u);
  EXPECT_EQ(second.out, "");
  // The first one still takes images.
  hot.Drop("disc.iso", RandomBytes(1000));
  EXPECT_TRUE(WaitFor([&] { return Exists(hot.Path("done/disc.iso.json")); }, 10)) << first.Err();
  EXPECT_EQ(first.Terminate(), 0);
}

}  // namespace
}  // namespace tavonet::testing
