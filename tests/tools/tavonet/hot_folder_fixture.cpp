// SPDX-License-Identifier: GPL-2.0-or-later
// Pieces of the end-to-end hot-folder tests.
#include "hot_folder_fixture.h"

#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <thread>

#include "tool_fixture.h"

namespace tavonet::testing {

namespace fs = std::filesystem;
using nlohmann::json;

// Measured on the steady clock, so a change of the system time neither shortens nor lengthens the
// wait.
bool WaitFor(const std::function<bool()>& ready, double seconds) {
  const auto end = std::chrono::steady_clock::now() +
                   std::chrono::milliseconds(static_cast<long>(seconds * 1000));
  while (std::chrono::steady_clock::now() < end) {
    if (ready()) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  // One last look, for a condition that came true during the final sleep; it also means that ready
  // runs once even when seconds is 0.
  return ready();
}

json ReadJson(const std::string& path) {
  // With exceptions off, text that does not parse, such as a half-written file, yields a discarded
  // value. That is no object, so the caller gets {} and can simply poll again.
  json value = json::parse(ReadFileText(path), nullptr, false);
  return value.is_object() ? value : json::object();
}

std::vector<std::string> FilesIn(const std::string& dir) {
  std::vector<std::string> out;
  std::error_code error;
  // With the error code, a folder that cannot be opened gives an empty range instead of an
  // exception.
  for (const auto& entry : fs::directory_iterator(dir, error)) {
    const std::string name = entry.path().filename().string();
    if (name[0] != '.') out.push_back(name);
  }
  std::sort(out.begin(), out.end());
  return out;
}

// The constructor cannot return Start's result, so a test asks Started() whether the simulator
// came up.
SpoolSim::SpoolSim(std::vector<std::string> args, int jobStepMs)
    : dir_(MakeTempDir()), password_(RandomText(20)), args_(std::move(args)), jobStepMs_(jobStepMs) {
  ::mkdir(Spool().c_str(), 0700);
  WriteFileText(dir_ + "/users.json",
                "{\"users\": [{\"name\": \"alice\", \"password\": \"" + password_ +
                    "\", \"burn_rights\": [0]}, {\"name\": \"bob\", \"password\": \"" + password_ +
                    "\", \"burn_rights\": [0]}]}\n");
  Start();
}

SpoolSim::~SpoolSim() {
  // The process goes first, because its spool and output files lie in the folder removed next.
  process_.reset();
  RemoveTree(dir_);
}

bool SpoolSim::Start(const std::vector<std::string>& extra) {
  // An earlier run must be gone before the new one can listen on the same port.
  process_.reset();
  // port_ is 0 for the first run, and the port actually used is read from the output below. Later
  // runs pass that number again, so Address() stays the same across restarts.
  std::vector<std::string> argv = {SimPath(), "--port", std::to_string(port_), "--users",
                                   dir_ + "/users.json", "--spool", Spool(), "--no-discovery",
                                   "--job-step-ms", std::to_string(jobStepMs_)};
  argv.insert(argv.end(), args_.begin(), args_.end());
  argv.insert(argv.end(), extra.begin(), extra.end());
  // Each run writes its own files, so a restart keeps the earlier errors and Log can join them in
  // order.
  const std::string run = std::to_string(++runs_);
  process_ = std::make_unique<BackgroundProcess>(argv, dir_ + "/sim" + run + ".out",
                                                 dir_ + "/sim" + run + ".err");
  const std::string line = process_->WaitFirstLine(10.0);
  const size_t http = line.find("http=");
  const size_t colon = http == std::string::npos ? http : line.find(':', http);
  if (colon == std::string::npos) {
    process_.reset();
    return false;
  }
  port_ = std::atoi(line.c_str() + colon + 1);
  return port_ > 0;
}

void SpoolSim::Stop() { process_.reset(); }

void SpoolSim::Signal(int signal) const {
  if (process_ != nullptr) ::kill(process_->Pid(), signal);
}

std::string SpoolSim::Log() const {
  std::string all;
  for (int run = 1; run <= runs_; ++run) all += ReadFileText(dir_ + "/sim" + std::to_string(run) + ".err");
  return all;
}

std::map<std::string, int> SpoolSim::SpooledImages() const {
  std::map<std::string, int> images;
  std::error_code error;
  for (const auto& entry : fs::directory_iterator(Spool(), error)) {
    const json job = ReadJson(entry.path().string() + "/job.json");
    // Folders without a readable job.json come back as {} and are skipped. A count of 2 means that
    // the same image data was spooled as two jobs.
    if (job.contains("image")) ++images[job["image"].value("sha256", "")];
  }
  return images;
}

HotFolder::HotFolder(const SpoolSim& sim) : base(MakeTempDir()), dir(base + "/hot") {
  ::mkdir(dir.c_str(), 0700);
  WriteFileText(PasswordPath(), sim.Password() + "\n");
}

HotFolder::~HotFolder() { RemoveTree(base); }

void HotFolder::Drop(const std::string& name, const std::string& data) const {
  // The rename stays within one folder and so is atomic: under its final name the image is only
  // ever seen complete.
  WriteFileText(Path(name + ".part"), data);
  ::rename(Path(name + ".part").c_str(), Path(name).c_str());
}

json HotFolder::Receipt(const std::string& folder, const std::string& name) const {
  return ReadJson(Path(folder + "/" + name + ".json"));
}

json HotFolder::Journal(const std::string& name) const {
  // The journal is named by the first 16 hex digits of the SHA-256 of the image's name, not of its
  // data, so a different image dropped under the same name has the same journal path.
  return ReadJson(Path(".work/.job-" + Sha256Hex(name).substr(0, 16) + ".json"));
}

// Returns each folder that holds a receipt rather than the first, so a test can tell when one name
// was filed twice.
std::vector<std::string> HotFolder::FinalFoldersOf(const std::string& name) const {
  std::vector<std::string> folders;
  for (const char* folder : {"done", "failed", "uncertain"}) {
    if (fs::exists(Path(std::string(folder) + "/" + name + ".json"))) folders.push_back(folder);
  }
  return folders;
}

std::vector<std::string> HotFolder::WaitFinal(const std::string& name, double seconds) const {
  WaitFor([&] { return !FinalFoldersOf(name).empty(); }, seconds);
  return FinalFoldersOf(name);
}

std::vector<std::string> Watcher::Argv(const HotFolder& hot, const SpoolSim& sim,
                                       const std::vector<std::string>& extra) {
  std::vector<std::string> argv = {"watch", hot.dir, "--server", sim.Address(), "--user", "alice",
                                   "--password-file", hot.PasswordPath()};
  // Short waits, each unless extra sets it.
  const std::pair<const char*, const char*> waits[] = {
      {"--settle", "0.3"}, {"--interval", "0.05"}, {"--retry-first", "0.2"}, {"--retry-max", "0.8"}};
  for (const auto& [option, value] : waits) {
    // A default is left out when extra holds the same option as a word of its own, so it is not
    // given twice. The form "--settle=1" would not be matched.
    if (std::find(extra.begin(), extra.end(), option) == extra.end()) argv.insert(argv.end(), {option, value});
  }
  argv.insert(argv.end(), extra.begin(), extra.end());
  return argv;
}

// runs_ is shared by all watchers, so two on one hot folder write to different files. It is raised
// for out_ and only read for err_, which relies on out_ being declared first.
Watcher::Watcher(const HotFolder& hot, const SpoolSim& sim, const std::vector<std::string>& extra,
                 const EnvChanges& env)
    : out_(hot.base + "/watch" + std::to_string(++runs_) + ".out"),
      err_(hot.base + "/watch" + std::to_string(runs_) + ".err") {
  std::vector<std::string> argv = Argv(hot, sim, extra);
  argv.insert(argv.begin(), ToolPath());
  EnvChanges all = env;
  // emplace leaves an existing key alone, so a TAVONET_PASSWORD that a test passes in env is kept.
  all.emplace("TAVONET_PASSWORD", std::nullopt);
  process_ = std::make_unique<BackgroundProcess>(argv, out_, err_, all);
}

bool Watcher::Started() { return !process_->WaitFirstLine(10.0).empty(); }

void Watcher::Kill() {
  ::kill(process_->Pid(), SIGKILL);
  // SIGKILL cannot be caught, so the watcher leaves its files as they were at that moment; Stop
  // then reaps it.
  process_->Stop();
}

int Watcher::Terminate() { return process_->Stop(); }

int Watcher::WaitExit(double seconds) { return process_->WaitExit(seconds); }

bool Watcher::Exited() const {
  siginfo_t info{};
  // WNOWAIT leaves the ended process to be reaped, so WaitExit or Terminate can still collect its
  // exit code. With WNOHANG, waitid also returns 0 while the process runs, but then si_pid is 0;
  // hence the second test.
  return ::waitid(P_PID, static_cast<id_t>(process_->Pid()), &info, WEXITED | WNOHANG | WNOWAIT) == 0 &&
         info.si_pid == process_->Pid();
}

}  // namespace tavonet::testing
