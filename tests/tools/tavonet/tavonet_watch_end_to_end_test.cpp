// SPDX-License-Identifier: GPL-2.0-or-later
// tavonet watch against tavonet-sim with its faults, where a hot folder could burn an image
// twice or call a job done that it never saw finish: an answer lost after the last byte, a
// writer that closes and reopens its file, a file changed during its upload, a job id that a
// restarted server gives to another client, temporary refusals, the folder removed under the
// watcher, renamed during an upload or cleaned up under it, its output closed and a stop during
// the login, a label still due when the watcher was killed; names, labels and links in odd forms.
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
#include <thread>

#include "hot_folder_fixture.h"
#include "tool_fixture.h"

namespace tavonet::testing {
namespace {

using nlohmann::json;
namespace fs = std::filesystem;
using namespace std::chrono_literals;

class ToolWatchEndToEndTest : public ::testing::Test {
 protected:
  void SetUp() override { TAVONET_REQUIRE_NETNS(); }
};


// The image ended in `folder` with a receipt that says so, its bytes beside it, and nowhere else.
void ExpectEndedIn(const HotFolder& hot, const std::string& name, const std::string& data,
                   const std::string& folder) {
  SCOPED_TRACE(name + " in " + folder);
  EXPECT_EQ(hot.FinalFoldersOf(name), std::vector<std::string>{folder});
  const json receipt = hot.Receipt(folder, name);
  EXPECT_EQ(receipt.value("state", ""), folder) << receipt.dump(2);
  EXPECT_EQ(receipt.value("image", ""), name);
  if (folder != "done") {
    EXPECT_NE(receipt.value("reason", ""), "") << receipt.dump(2);
  }
  EXPECT_TRUE(ReadFileText(hot.Path(folder + "/" + name)) == data) << "not the bytes dropped";
  EXPECT_FALSE(fs::exists(hot.Path(name)));
  EXPECT_FALSE(fs::exists(hot.Path(".work/" + name)));
}

// The answer to the upload comes after the client's 10 s reply time-out, though the server
// stored the image and made its job: the image is uncertain and never sent again by itself;
// with --resend-uncertain it is sent again (and the server then holds it twice).
TEST_F(ToolWatchEndToEndTest, AnAnswerLostAfterTheLastByteMakesTheImageUncertain) {
  struct Case {
    const char* name;
    std::vector<std::string> options;
    const char* folder;
    int jobsInSpool;
  };
  const Case cases[] = {
      {"default", {}, "uncertain", 1},
      {"--resend-uncertain", {"--resend-uncertain"}, "done", 2},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    SpoolSim sim({"--delay", "image=11000", "--times", "image=1"});
    ASSERT_TRUE(sim.Started()) << sim.Log();
    HotFolder hot(sim);
    Watcher watcher(hot, sim, c.options);
    ASSERT_TRUE(watcher.Started()) << watcher.Err();
    const std::string image = RandomBytes(300000);
    hot.Drop("disc.iso", image);
    ASSERT_FALSE(hot.WaitFinal("disc.iso", 30).empty()) << watcher.Out() << watcher.Err();
    // Time for a second upload, had one been started.
    std::this_thread::sleep_for(1500ms);
    EXPECT_FALSE(watcher.Exited());
    EXPECT_EQ(watcher.Terminate(), 0) << watcher.Err();
    ExpectEndedIn(hot, "disc.iso", image, c.folder);
    EXPECT_EQ(sim.SpooledImages()[Sha256Hex(image)], c.jobsInSpool) << sim.Log();
  }
}

// A program that appends to its file and closes it after each piece: the file is taken once,
// whole, when it has stayed closed and unchanged for the settle time.
TEST_F(ToolWatchEndToEndTest, AFileReopenedByItsWriterIsTakenOnceWhole) {
  SpoolSim sim;
  ASSERT_TRUE(sim.Started()) << sim.Log();
  HotFolder hot(sim);
  Watcher watcher(hot, sim, {"--settle", "1.5"});
  ASSERT_TRUE(watcher.Started()) << watcher.Err();
  std::string image;
  for (int piece = 0; piece < 6; ++piece) {
    const std::string bytes = RandomBytes(50000);
    const int fd = ::open(hot.Path("disc.iso").c_str(), O_WRONLY | O_CREAT | O_APPEND, 0600);
    ASSERT_GE(fd, 0);
    ASSERT_EQ(::write(fd, bytes.data(), bytes.size()), static_cast<ssize_t>(bytes.size()));
    ::close(fd);
    image += bytes;
    std::this_thread::sleep_for(500ms);
  }
  ASSERT_FALSE(hot.WaitFinal("disc.iso", 15).empty()) << watcher.Out() << watcher.Err();
  std::this_thread::sleep_for(500ms);
  EXPECT_EQ(watcher.Terminate(), 0) << watcher.Err();
  ExpectEndedIn(hot, "disc.iso", image, "done");
  EXPECT_EQ(hot.Receipt("done", "disc.iso").value("image_bytes", 0u), image.size());
  const std::map<std::string, int> expected = {{Sha256Hex(image), 1}};
  EXPECT_EQ(sim.SpooledImages(), expected) << "pieces burned as jobs of their own";
  EXPECT_EQ(FilesIn(hot.Path("done")), (std::vector<std::string>{"disc.iso", "disc.iso.json"}));
}

// The image in .work/ changed while it went up, over a slow link: the bytes the server got
// are not the file the receipt would describe, so the image fails, saying why; never done.
TEST_F(ToolWatchEndToEndTest, AnImageChangedDuringItsUploadFailsAndIsNeverDone) {
  struct Case {
    const char* name;
    std::function<void(const std::string& path)> change;
  };
  const Case cases[] = {
      {"truncated", [](const std::string& path) { ASSERT_EQ(::truncate(path.c_str(), 100000), 0); }},
      {"grown",
       [](const std::string& path) {
         const int fd = ::open(path.c_str(), O_WRONLY | O_APPEND);
         ASSERT_GE(fd, 0);
         const std::string more = RandomBytes(70000);
         ASSERT_EQ(::write(fd, more.data(), more.size()), static_cast<ssize_t>(more.size()));
         ::close(fd);
       }},
      {"replaced by a rename",
       [](const std::string& path) {
         WriteFileText(path + ".new", RandomBytes(2 << 20));
         ASSERT_EQ(::rename((path + ".new").c_str(), path.c_str()), 0);
       }},
      {"rewritten in place, same size",
       [](const std::string& path) {
         const int fd = ::open(path.c_str(), O_WRONLY);
         ASSERT_GE(fd, 0);
         const std::string other = RandomBytes(4096);
         ASSERT_EQ(::pwrite(fd, other.data(), other.size(), 0), static_cast<ssize_t>(other.size()));
         ::close(fd);
       }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // 2 MiB at 1 MiB/s: the upload lasts about two seconds.
    SpoolSim sim({"--read-rate", "image=1024"});
    ASSERT_TRUE(sim.Started()) << sim.Log();
    HotFolder hot(sim);
    Watcher watcher(hot, sim);
    ASSERT_TRUE(watcher.Started()) << watcher.Err();
    hot.Drop("disc.iso", RandomBytes(2 << 20));
    ASSERT_TRUE(WaitFor([&] { return hot.Journal("disc.iso").value("state", "") == "uploading"; }, 10))
        << watcher.Out() << watcher.Err();
    std::this_thread::sleep_for(300ms);
    ASSERT_TRUE(fs::exists(hot.Path(".work/disc.iso")));
    c.change(hot.Path(".work/disc.iso"));
    const std::vector<std::string> folders = hot.WaitFinal("disc.iso", 20);
    EXPECT_EQ(folders, std::vector<std::string>{"failed"}) << watcher.Out() << watcher.Err();
    const json receipt = hot.Receipt("failed", "disc.iso");
    EXPECT_EQ(receipt.value("state", ""), "failed");
    EXPECT_NE(receipt.value("reason", ""), "") << receipt.dump(2);
    EXPECT_EQ(FilesIn(hot.Path("done")), std::vector<std::string>{});
    EXPECT_EQ(watcher.Terminate(), 0) << watcher.Err();
  }
}

// The server restarts with an empty job list while the watcher follows job 1, and job 1 is
// then another client's: the watcher cannot know whether its own job was burned, so the image
// is uncertain, never done on the strength of someone else's job.
TEST_F(ToolWatchEndToEndTest, AJobIdAServerRestartGaveToAnotherClientIsNeverReportedDone) {
  struct Case {
    const char* name;
    bool inPlace;  // SIGUSR1 (no outage) instead of a stop and a start
  };
  const Case cases[] = {
      // Only the outage tells: another client's job 1 is done at once (job steps of 0 ms).
      {"stopped and started again, another client's job 1 already done", false},
      {"restarted in place, job 1 then uploaded by another client", true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Steps of 800 ms: a wide margin for the restart while the job is seen burning.
    SpoolSim sim({}, 800);
    ASSERT_TRUE(sim.Started()) << sim.Log();
    HotFolder hot(sim);
    Watcher watcher(hot, sim, {"--interval", "0.1"});
    ASSERT_TRUE(watcher.Started()) << watcher.Err();
    const std::string image = RandomBytes(200000);
    hot.Drop("disc.iso", image);
    // Followed, and seen burning.
    const auto burning = [&] {
      const json journal = hot.Journal("disc.iso");
      const json statuses = journal.value("statuses", json::array());
      return journal.value("job_id", -1) == 1 && !statuses.empty() && statuses.back().value("status", 0) == 2;
    };
    ASSERT_TRUE(WaitFor(burning, 10)) << watcher.Out() << watcher.Err();
    if (c.inPlace) {
      sim.Signal(SIGUSR1);
      ASSERT_TRUE(WaitFor([&] { return sim.Log().find("restarted in place") != std::string::npos; }, 5));
      const std::string other = hot.base + "/other.iso";
      WriteFileText(other, RandomBytes(1000));
      const ProcessResult bob = RunTool({"burn", sim.Address(), other, "--user", "bob", "--password-file",
                                         hot.PasswordPath(), "--quiet", "--json"});
      ASSERT_EQ(bob.exitCode, 0) << bob.err;
      EXPECT_EQ(json::parse(bob.out, nullptr, false).value("job_id", -1), 1);
    } else {
      sim.Stop();
      std::this_thread::sleep_for(600ms);
      sim.SetJobStepMs(0);
      ASSERT_TRUE(sim.Start({"--foreign-jobs", "1"})) << sim.Log();
    }
    // Another client's job 1 ends done; the watcher must not take it for its own.
    const std::vector<std::string> folders = hot.WaitFinal("disc.iso", 20);
    EXPECT_EQ(folders, std::vector<std::string>{"uncertain"}) << watcher.Out() << watcher.Err();
    EXPECT_EQ(hot.Receipt("uncertain", "disc.iso").value("job_id", -1), 1);
    EXPECT_EQ(watcher.Terminate(), 0) << watcher.Err();
    ExpectEndedIn(hot, "disc.iso", image, "uncertain");
    EXPECT_EQ(sim.SpooledImages()[Sha256Hex(image)], 1);
  }
}

// Refusals that say "not now" are waited out: the image is burned once, in the end.
TEST_F(ToolWatchEndToEndTest, TemporaryRefusalsAreWaitedOutAndTheImageBurnedOnce) {
  struct Case {
    const char* name;
    std::vector<std::string> simArgs;
  };
  const Case cases[] = {
      {"burn right 5 (server busy) twice", {"--busy-logins", "2"}},
      {"503 on the login twice", {"--status-code", "user=503", "--times", "user=2"}},
      {"503 on the upload twice", {"--status-code", "image=503", "--times", "image=2"}},
      {"500 on the job status three times", {"--status-code", "job=500", "--times", "job=3"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    SpoolSim sim(c.simArgs);
    ASSERT_TRUE(sim.Started()) << sim.Log();
    HotFolder hot(sim);
    Watcher watcher(hot, sim);
    ASSERT_TRUE(watcher.Started()) << watcher.Err();
    const std::string image = RandomBytes(100000);
    hot.Drop("disc.iso", image);
    ASSERT_FALSE(hot.WaitFinal("disc.iso", 20).empty()) << watcher.Out() << watcher.Err();
    EXPECT_EQ(watcher.Terminate(), 0) << watcher.Err();
    ExpectEndedIn(hot, "disc.iso", image, "done");
    const json receipt = hot.Receipt("done", "disc.iso");
    EXPECT_EQ(receipt.value("final_status", -1), 4) << receipt.dump(2);
    EXPECT_EQ(sim.SpooledImages()[Sha256Hex(image)], 1);
  }
}

// Killed while the label of an accepted job waits for its retry (its first upload was reset):
// the restarted watcher, whose plug-in never saw that job's image, sends the label for the job
// the journal names, and the job is burned with it, once.
TEST_F(ToolWatchEndToEndTest, ALabelStillDueAtARestartGoesUpForTheJobTheJournalNames) {
  SpoolSim sim({"--reset-after", "label=0", "--times", "label=1"}, 1000);
  ASSERT_TRUE(sim.Started()) << sim.Log();
  HotFolder hot(sim);
  const std::string image = RandomBytes(100000), label = SmallBmp(16, 16);
  {
    Watcher first(hot, sim, {"--retry-first", "30", "--retry-max", "30"});
    ASSERT_TRUE(first.Started()) << first.Err();
    hot.Drop("disc.bmp", label);  // the label first, then its image
    hot.Drop("disc.iso", image);
    ASSERT_TRUE(WaitFor(
        [&] {
          const json journal = hot.Journal("disc.iso");
          return journal.value("state", "") == "accepted" && journal.value("retries", 0) > 0;
        },
        15))
        << hot.Journal("disc.iso").dump(2) << first.Err();
    first.Kill();
  }
  Watcher second(hot, sim);
  ASSERT_TRUE(second.Started()) << second.Err();
  ASSERT_FALSE(hot.WaitFinal("disc.iso", 30).empty()) << second.Out() << second.Err();
  EXPECT_EQ(second.Terminate(), 0) << second.Err();
  ExpectEndedIn(hot, "disc.iso", image, "done");
  const json receipt = hot.Receipt("done", "disc.iso");
  EXPECT_EQ(receipt["label"].value("sent", false), true) << receipt.dump(2);
  const json job = ReadJson(sim.Spool() + "/job-" + std::to_string(receipt.value("job_id", -1)) +
                            "/job.json");
  EXPECT_EQ(job["label"].value("sha256", ""), Sha256Hex(label)) << job.dump(2);
  EXPECT_EQ(sim.SpooledImages()[Sha256Hex(image)], 1);
}

// The folder the watcher watches is removed or renamed: it stops with a line that names the
// folder and exit status 2, instead of watching nothing for ever.
TEST_F(ToolWatchEndToEndTest, AFolderRemovedOrRenamedStopsTheWatcher) {
  for (const bool removed : {true, false}) {
    SCOPED_TRACE(removed ? "rm -rf" : "renamed");
    SpoolSim sim;
    ASSERT_TRUE(sim.Started()) << sim.Log();
    HotFolder hot(sim);
    Watcher watcher(hot, sim);
    ASSERT_TRUE(watcher.Started()) << watcher.Err();
    if (removed) {
      RemoveTree(hot.dir);
    } else {
      ASSERT_EQ(::rename(hot.dir.c_str(), (hot.base + "/moved").c_str()), 0);
    }
    const int status = watcher.WaitExit(10);
    EXPECT_NE(status, -2) << "still watching a folder that is gone";
    EXPECT_EQ(status, 2);
    EXPECT_NE(watcher.Err().find(hot.dir), std::string::npos) << watcher.Err();
  }
}

// Standard output closed under the watcher (tavonet watch ... | head -n 1): said once on
// standard error, and the images still go through.
TEST_F(ToolWatchEndToEndTest, AClosedOutputIsSaidOnceAndImagesGoOn) {
  SpoolSim sim;
  ASSERT_TRUE(sim.Started()) << sim.Log();
  HotFolder hot(sim);
  int out[2];
  ASSERT_EQ(::pipe(out), 0);
  const std::string errPath = hot.base + "/watch.err";
  std::vector<std::string> args = Watcher::Argv(hot, sim);
  args.insert(args.begin(), ToolPath());
  std::vector<char*> argv;
  for (std::string& a : args) argv.push_back(a.data());
  argv.push_back(nullptr);
  const pid_t pid = ::fork();
  if (pid == 0) {
    const int err = ::open(errPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    const int null = ::open("/dev/null", O_RDONLY);
    ::dup2(null, STDIN_FILENO);
    ::dup2(out[1], STDOUT_FILENO);
    ::dup2(err, STDERR_FILENO);
    ::close(out[0]);
    ::unsetenv("TAVONET_PASSWORD");
    ::execv(argv[0], argv.data());
    ::_exit(127);
  }
  ::close(out[1]);
  // Read the first line, then close the pipe as head -n 1 does.
  char c = 0;
  while (::read(out[0], &c, 1) == 1 && c != '\n') {
  }
  ::close(out[0]);

  const std::string first = RandomBytes(100000), second = RandomBytes(100001);
  hot.Drop("a.iso", first);
  ASSERT_FALSE(hot.WaitFinal("a.iso", 15).empty()) << ReadFileText(errPath);
  hot.Drop("b.iso", second);
  ASSERT_FALSE(hot.WaitFinal("b.iso", 15).empty()) << ReadFileText(errPath);
  int status = 0;
  EXPECT_EQ(::waitpid(pid, &status, WNOHANG), 0) << "the watcher ended";
  ::kill(pid, SIGTERM);
  ASSERT_EQ(::waitpid(pid, &status, 0), pid);
  EXPECT_TRUE(WIFEXITED(status)) << "ended by signal " << (WIFSIGNALED(status) ? WTERMSIG(status) : 0);
  ExpectEndedIn(hot, "a.iso", first, "done");
  ExpectEndedIn(hot, "b.iso", second, "done");
  const std::vector<std::string> lines = Lines(ReadFileText(errPath));
  EXPECT_EQ(lines.size(), 1u) << ReadFileText(errPath);
}

// The folder renamed while an image goes up, and a watcher started on the new name: the image
// ends once, and the server holds it at most once (once if it is done).
TEST_F(ToolWatchEndToEndTest, AFolderRenamedDuringAnUploadAndWatchedAgainSendsTheImageOnce) {
  SpoolSim sim({"--read-rate", "image=1024"});
  ASSERT_TRUE(sim.Started()) << sim.Log();
  HotFolder hot(sim);
  const std::string image = RandomBytes(2 << 20);
  {
    Watcher watcher(hot, sim);
    ASSERT_TRUE(watcher.Started()) << watcher.Err();
    hot.Drop("disc.iso", image);
    ASSERT_TRUE(WaitFor([&] { return hot.Journal("disc.iso").value("state", "") == "uploading"; }, 10))
        << watcher.Err();
    std::this_thread::sleep_for(300ms);
    const std::string moved = hot.base + "/renamed";
    ASSERT_EQ(::rename(hot.dir.c_str(), moved.c_str()), 0);
    hot.dir = moved;
    EXPECT_EQ(watcher.WaitExit(15), 2) << watcher.Err();
  }
  Watcher again(hot, sim);
  ASSERT_TRUE(again.Started()) << again.Err();
  const std::vector<std::string> folders = hot.WaitFinal("disc.iso", 20);
  EXPECT_EQ(again.Terminate(), 0) << again.Err();
  ASSERT_EQ(folders.size(), 1u) << again.Out() << again.Err();
  EXPECT_NE(folders[0], "failed") << hot.Receipt("failed", "disc.iso").dump(2);
  ExpectEndedIn(hot, "disc.iso", image, folders[0]);
  const int jobs = sim.SpooledImages()[Sha256Hex(image)];
  EXPECT_LE(jobs, 1);
  if (folders[0] == "done") {
    EXPECT_EQ(jobs, 1);
  }
}

// A clean-up script that empties .work/ of its dot files does not let a second watcher in: the
// lock is on the folder itself.
TEST_F(ToolWatchEndToEndTest, ASecondWatcherIsRefusedEvenAfterACleanUp) {
  SpoolSim sim;
  ASSERT_TRUE(sim.Started()) << sim.Log();
  HotFolder hot(sim);
  Watcher first(hot, sim);
  ASSERT_TRUE(first.Started()) << first.Err();
  std::error_code error;
  for (const auto& entry : fs::directory_iterator(hot.Path(".work"), error)) fs::remove(entry.path(), error);
  std::vector<std::string> args = Watcher::Argv(hot, sim);
  const ProcessResult second = RunTool(args, {}, 10);
  EXPECT_EQ(second.exitCode, 2) << second.out << second.err;
  EXPECT_NE(second.err.find(hot.dir), std::string::npos) << second.err;
  const std::string image = RandomBytes(10000);
  hot.Drop("disc.iso", image);
  ASSERT_FALSE(hot.WaitFinal("disc.iso", 10).empty()) << first.Err();
  EXPECT_EQ(first.Terminate(), 0) << first.Err();
  ExpectEndedIn(hot, "disc.iso", image, "done");
  EXPECT_EQ(sim.SpooledImages()[Sha256Hex(image)], 1);
}

// SIGTERM while the server is slow to answer the login: the watcher stops once the login's
// answer came, without starting the upload; the image waits for the next start.
TEST_F(ToolWatchEndToEndTest, AStopDuringTheLoginStartsNoUpload) {
  SpoolSim sim({"--delay", "user=2000"});
  ASSERT_TRUE(sim.Started()) << sim.Log();
  HotFolder hot(sim);
  const std::string image = RandomBytes(100000);
  hot.Drop("disc.iso", image);
  Watcher watcher(hot, sim);
  ASSERT_TRUE(WaitFor([&] { return sim.Log().find("GET user/user.html") != std::string::npos; }, 5)) << sim.Log();
  ::kill(watcher.Pid(), SIGTERM);
  EXPECT_EQ(watcher.WaitExit(10), 0) << watcher.Err();
  EXPECT_EQ(sim.SpooledImages().size(), 0u);
  EXPECT_EQ(sim.Log().find("PUT image/"), std::string::npos) << sim.Log();
  EXPECT_EQ(hot.FinalFoldersOf("disc.iso"), std::vector<std::string>{});
  EXPECT_TRUE(ReadFileText(hot.Path("disc.iso")) == image || ReadFileText(hot.Path(".work/disc.iso")) == image);
}

// The receipts of a final folder that describe name (a receipt's own name may be shortened).
std::vector<json> ReceiptsFor(const HotFolder& hot, const std::string& folder, const std::string& name) {
  std::vector<json> found;
  for (const std::string& file : FilesIn(hot.Path(folder))) {
    if (file.size() < 5 || file.compare(file.size() - 5, 5, ".json") != 0) continue;
    const json receipt = ReadJson(hot.Path(folder + "/" + file));
    if (receipt.value("image", "") == name) found.push_back(receipt);
  }
  return found;
}

// What arrives in odd forms still goes through whole: a name as long as the file system allows
// (its receipt's name shortened), a label in upper case, a hard link; a symbolic link is refused
// with a line that names it.
TEST_F(ToolWatchEndToEndTest, LongNamesUpperCaseLabelsAndLinksGoThroughOrAreSaidRefused) {
  SpoolSim sim;
  ASSERT_TRUE(sim.Started()) << sim.Log();
  HotFolder hot(sim);
  Watcher watcher(hot, sim);
  ASSERT_TRUE(watcher.Started()) << watcher.Err();

  const std::string longName = std::string(251, 'n') + ".iso";  // 255 bytes; NAME.json is not
  const std::string longImage = RandomBytes(20000);
  WriteFileText(hot.base + "/long", longImage);  // a ".part" name beside it would be too long
  ASSERT_EQ(::rename((hot.base + "/long").c_str(), hot.Path(longName).c_str()), 0);
  const std::string label = SmallBmp(8, 8), upper = RandomBytes(20001);
  hot.Drop("UP.BMP", label);
  hot.Drop("up.iso", upper);
  const std::string linked = RandomBytes(20002);
  WriteFileText(hot.base + "/outside.iso", linked);
  ASSERT_EQ(::link((hot.base + "/outside.iso").c_str(), hot.Path("hard.iso").c_str()), 0);
  WriteFileText(hot.base + "/target.iso", RandomBytes(1000));
  ASSERT_EQ(::symlink((hot.base + "/target.iso").c_str(), hot.Path("soft.iso").c_str()), 0);

  ASSERT_TRUE(WaitFor([&] { return ReceiptsFor(hot, "done", longName).size() == 1; }, 15)) << watcher.Err();
  ASSERT_FALSE(hot.WaitFinal("up.iso", 15).empty()) << watcher.Err();
  ASSERT_FALSE(hot.WaitFinal("hard.iso", 15).empty()) << watcher.Err();
  EXPECT_EQ(watcher.Terminate(), 0) << watcher.Err();

  EXPECT_TRUE(ReadFileText(hot.Path("done/" + longName)) == longImage);
  EXPECT_EQ(ReceiptsFor(hot, "done", longName)[0].value("state", ""), "done");
  ExpectEndedIn(hot, "up.iso", upper, "done");
  const json receipt = hot.Receipt("done", "up.iso");
  EXPECT_EQ(receipt["label"].value("sent", false), true) << receipt.dump(2);
  EXPECT_EQ(receipt["label"].value("sha256", ""), Sha256Hex(label));
  EXPECT_TRUE(ReadFileText(hot.Path("done/UP.BMP")) == label);
  ExpectEndedIn(hot, "hard.iso", linked, "done");
  for (const std::string& data : {longImage, upper, linked}) EXPECT_EQ(sim.SpooledImages()[Sha256Hex(data)], 1);
  // Left where it is, said once, never uploaded.
  EXPECT_TRUE(fs::is_symlink(hot.Path("soft.iso")));
  EXPECT_EQ(hot.FinalFoldersOf("soft.iso"), std::vector<std::string>{});
  EXPECT_NE((watcher.Out() + watcher.Err()).find("soft.iso"), std::string::npos) << watcher.Out() << watcher.Err();
  EXPECT_EQ(sim.SpooledImages().size(), 3u);
}

}  // namespace
}  // namespace tavonet::testing
