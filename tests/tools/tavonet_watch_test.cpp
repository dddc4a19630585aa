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

// A simulator that can be stopped and started again on the same port and spool: users alice
// (burn right 0), a spool folder, discovery off.
class RestartableSim {
 public:
  explicit RestartableSim(std::vector<std::string> args = {}, int jobStepMs = 100)
      : dir_(MakeTempDir()), password_(RandomText(20)), args_(std::move(args)), jobStepMs_(jobStepMs) {
    ::mkdir(Spool().c_str(), 0700);
    WriteFileText(dir_ + "/users.json", "{\"users\": [{\"name\": \"alice\", \"password\": \"" +
                                            password_ + "\", \"burn_rights\": [0]}]}\n");
    started_ = Start({});
  }
  ~RestartableSim() {
    process_.reset();
    RemoveTree(dir_);
  }
  // Starts it (port 0 the first time, the same port after), with extra arguments.
  bool Start(const std::vector<std::string>& extra) {
    std::vector<std::string> argv = {SimPath(), "--port", std::to_string(std::max(port_, 0)),
                                     "--users", dir_ + "/users.json", "--spool", Spool(),
                                     "--no-discovery", "--job-step-ms", std::to_string(jobStepMs_)};
    argv.insert(argv.end(), args_.begin(), args_.end());
    argv.insert(argv.end(), extra.begin(), extra.end());
    process_ = std::make_unique<BackgroundProcess>(argv, dir_ + "/sim.out", dir_ + "/sim.err");
    const std::string line = process_->WaitFirstLine(10.0);
    const size_t http = line.find("http=");
    const size_t colon = http == std::string::npos ? http : line.find(':', http);
    if (colon == std::string::npos) return false;
    port_ = std::atoi(line.c_str() + colon + 1);
    return port_ > 0;
  }
  bool Started() const { return started_; }
  void Stop() { process_.reset(); }
  std::string Address() const { return "127.0.0.1:" + std::to_string(port_); }
  std::string Spool() const { return dir_ + "/spool"; }
  std::string Log() const { return ReadFileText(dir_ + "/sim.err"); }
  const std::string& Password() const { return password_; }

  // How many jobs in the spool hold an image with this SHA-256.
  int JobsWithImage(const std::string& sha256) const {
    int count = 0;
    std::error_code error;
    for (const auto& entry : fs::directory_iterator(Spool(), error)) {
      const json job = ReadJson(entry.path().string() + "/job.json");
      if (job.contains("image") && job["image"].value("sha256", "") == sha256) ++count;
    }
    return count;
  }

 private:
  std::string dir_;
  std::string password_;
  std::vector<std::string> args_;
  int jobStepMs_;
  std::unique_ptr<BackgroundProcess> process_;
  int port_ = -1;
  bool started_ = false;
};

// A hot folder with a password file beside it (outside the folder).
struct HotDir {
  explicit HotDir(const RestartableSim& sim) : base(MakeTempDir()), dir(base + "/hot") {
    ::mkdir(dir.c_str(), 0700);
    WriteFileText(PasswordPath(), sim.Password() + "\n");
  }
  ~HotDir() { RemoveTree(base); }
  std::string PasswordPath() const { return base + "/password"; }
  std::string Path(const std::string& sub) const { return dir + "/" + sub; }
  // Drops a file the way publishing tools do: written under a .part name, then renamed.
  void Drop(const std::string& name, const std::string& data) const {
    WriteFileText(Path(name + ".part"), data);
    ::rename(Path(name + ".part").c_str(), Path(name).c_str());
  }
  json Receipt(const std::string& folder, const std::string& name) const {
    return ReadJson(Path(folder + "/" + name + ".json"));
  }
  // The journal in .work/ of image name (its file is named by a hash of the name).
  json WorkReceipt(const std::string& name) const {
    std::error_code error;
    for (const auto& entry : fs::directory_iterator(Path(".work"), error)) {
      const std::string file = entry.path().filename().string();
      if (file.rfind(".job-", 0) != 0 || file.size() < 5 ||
          file.compare(file.size() - 5, 5, ".json") != 0) {
        continue;
      }
      json journal = ReadJson(entry.path().string());
      if (journal.value("image", "") == name) return journal;
    }
    return json::object();
  }

  std::string base;
  std::string dir;
};

// tavonet watch in the background, with short waits for tests.
class WatchProcess {
 public:
  WatchProcess(const HotDir& hot, const RestartableSim& sim, const std::vector<std::string>& extra = {},
               const EnvChanges& env = {})
      : out_(hot.base + "/watch" + std::to_string(++runs_) + ".out"),
        err_(hot.base + "/watch" + std::to_string(runs_) + ".err") {
    std::vector<std::string> argv = {ToolPath(),  "watch",        hot.dir,   "--server",
                                     sim.Address(), "--user",     "alice",   "--password-file",
                                     hot.PasswordPath(), "--settle", "0.3", "--interval", "0.05",
                                     "--retry-first", "0.2", "--retry-max", "0.8"};
    argv.insert(argv.end(), extra.begin(), extra.end());
    EnvChanges all = env;
    all.emplace("TAVONET_PASSWORD", std::nullopt);
    process_ = std::make_unique<BackgroundProcess>(argv, out_, err_, all);
  }
  // Waits for the first output line ("watching ...").
  bool Started() { return !process_->WaitFirstLine(10.0).empty(); }
  int Terminate() { return process_->Stop(); }
  void Kill() {
    ::kill(process_->Pid(), SIGKILL);
    process_->Stop();  // reaps it
  }
  void Signal(int signal) { ::kill(process_->Pid(), signal); }
  // Whether it has ended, without reaping it (Terminate then gives its exit code).
  bool Exited() {
    siginfo_t info {};
    return ::waitid(P_PID, static_cast<id_t>(process_->Pid()), &info,
                    WEXITED | WNOHANG | WNOWAIT) == 0 &&
           info.si_pid == process_->Pid();
  }
  std::string Out() const { return ReadFileText(out_); }
  std::string Err() const { return ReadFileText(err_); }

 private:
  static inline int runs_ = 0;
  std::string out_, err_;
  std::unique_ptr<BackgroundProcess> process_;
};

class ToolWatchTest : public ::testing::Test {
 protected:
  void SetUp() override { TAVONET_REQUIRE_NETNS(); }
};

// Checks that an image ended in done/ exactly once, with a receipt that matches the spool.
void ExpectDoneOnce(const HotDir& hot, const RestartableSim& sim, const std::string& name,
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
  EXPECT_EQ(sim.JobsWithImage(sha), 1);
  const int jobId = receipt.value("job_id", -1);
  EXPECT_EQ(ReadFileText(sim.Spool() + "/job-" + std::to_string(jobId) + "/image.tvg"), data);
  // Nowhere else: not a second time in done/, not in failed/, .work/ or the folder.
  for (const char* folder : {"", "/.work", "/failed"}) {
    for (const std::string& file : Files(hot.dir + folder)) EXPECT_NE(file, name) << folder;
  }
  EXPECT_FALSE(Exists(hot.Path("done/" + Numbered(name, 2))));
}

TEST_F(ToolWatchTest, ImagesArrivingByRenameAndSlowWriteEndInDoneInArrivalOrder) {
  RestartableSim sim;
  ASSERT_TRUE(sim.Started()) << sim.Log();
  HotDir hot(sim);
  // Already there at start-up: taken once its size has stopped changing.
  const std::string early = RandomBytes(70000);
  WriteFileText(hot.Path("early.iso"), early);
  // Never taken.
  for (const char* name : {".hidden.iso", "partial.iso.part", "scratch.tmp", "orphan.bmp"}) {
    WriteFileText(hot.Path(name), "x");
  }
  WatchProcess watcher(hot, sim);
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
  RestartableSim sim;
  ASSERT_TRUE(sim.Started()) << sim.Log();
  HotDir hot(sim);
  WatchProcess watcher(hot, sim);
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
    RestartableSim sim({}, 400);
    ASSERT_TRUE(sim.Started()) << sim.Log();
    HotDir hot(sim);
    const std::string image = RandomBytes(1 << 20);  // 16 pieces of 64 KiB, 80 ms each
    {
      WatchProcess watcher(hot, sim, {}, {{"TAVONET_WATCH_PACE_MS", "80"}});
      ASSERT_TRUE(watcher.Started()) << watcher.Err();
      hot.Drop("disc.iso", image);
      const auto inPhase = [&] {
        const json r = hot.WorkReceipt("disc.iso");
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
          watcher.Signal(c.signal);
        }
        ASSERT_TRUE(WaitFor([&] { return watcher.Exited(); }, 10)) << watcher.Err();
        EXPECT_EQ(watcher.Terminate(), 0) << watcher.Err();
      }
      // Not lost: it waits in .work/ for the next start.
      EXPECT_EQ(ReadFileText(hot.Path(".work/disc.iso")), image);
      EXPECT_FALSE(Exists(hot.Path("done/disc.iso")));
    }
    const json before = hot.WorkReceipt("disc.iso");
    WatchProcess again(hot, sim);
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
  RestartableSim sim;
  ASSERT_TRUE(sim.Started()) << sim.Log();
  HotDir hot(sim);
  const std::string image = RandomBytes(1 << 20);
  WatchProcess watcher(hot, sim, {}, {{"TAVONET_WATCH_PACE_MS", "80"}});
  ASSERT_TRUE(watcher.Started()) << watcher.Err();
  hot.Drop("disc.iso", image);
  ASSERT_TRUE(WaitFor([&] { return hot.WorkReceipt("disc.iso").value("state", "") == "uploading"; },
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
    RestartableSim sim(c.simArgs);
    ASSERT_TRUE(sim.Started()) << sim.Log();
    HotDir hot(sim);
    WatchProcess watcher(hot, sim);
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
// takes any image; a login failure that may be a busy server is asked again twice first.
TEST_F(ToolWatchTest, ARefusedLoginEndsTheWatcherAtStart) {
  RestartableSim sim;
  ASSERT_TRUE(sim.Started()) << sim.Log();
  HotDir hot(sim);
  WriteFileText(hot.PasswordPath(), "not-" + sim.Password() + "\n");
  const std::string image = RandomBytes(1000);
  hot.Drop("disc.iso", image);
  WatchProcess watcher(hot, sim);
  ASSERT_TRUE(watcher.Started()) << watcher.Err();
  ASSERT_TRUE(WaitFor([&] { return watcher.Exited(); }, 10)) << watcher.Err();
  EXPECT_EQ(watcher.Terminate(), 5);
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
  RestartableSim sim;
  ASSERT_TRUE(sim.Started()) << sim.Log();
  HotDir hot(sim);
  WatchProcess first(hot, sim);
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
