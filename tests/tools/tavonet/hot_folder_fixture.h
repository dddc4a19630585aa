// SPDX-License-Identifier: GPL-2.0-or-later
// Pieces of the hot-folder tests that run tavonet watch end to end: a simulator that can be
// stopped and started again on one port and spool, a hot folder with its password file, the
// watcher as a background process, and readers of the folder's receipts and journals.
#ifndef TAVONET_TESTS_TOOLS_HOT_FOLDER_FIXTURE_H
#define TAVONET_TESTS_TOOLS_HOT_FOLDER_FIXTURE_H

#include <nlohmann/json.hpp>

#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "folder_files.h"  // Sha256Hex
#include "process_runner.h"

namespace tavonet::testing {

// Polls ready every 20 ms for at most `seconds`; its last answer.
bool WaitFor(const std::function<bool()>& ready, double seconds);
// The JSON object a file holds; an empty object when there is none (yet).
nlohmann::json ReadJson(const std::string& path);
// The names in a folder that do not start with "." (sorted; none when it does not exist).
std::vector<std::string> FilesIn(const std::string& dir);

// tavonet-sim with users alice and bob (both burn right 0, one password), a spool, discovery
// off. Start again after Stop listens on the same port.
class SpoolSim {
 public:
  explicit SpoolSim(std::vector<std::string> args = {}, int jobStepMs = 200);
  ~SpoolSim();
  // Starts it with the constructor's arguments and `extra`; false when it did not come up.
  bool Start(const std::vector<std::string>& extra = {});
  void Stop();
  // The job step of the next Start.
  void SetJobStepMs(int ms) { jobStepMs_ = ms; }
  void Signal(int signal) const;
  bool Started() const { return process_ != nullptr && port_ > 0; }
  std::string Address() const { return "127.0.0.1:" + std::to_string(port_); }
  std::string Spool() const { return dir_ + "/spool"; }
  std::string Log() const;
  const std::string& Password() const { return password_; }
  const std::string& Dir() const { return dir_; }
  // How many jobs of the spool hold an image, by the image's SHA-256.
  std::map<std::string, int> SpooledImages() const;

 private:
  std::string dir_;
  std::string password_;
  std::vector<std::string> args_;
  int jobStepMs_;
  std::unique_ptr<BackgroundProcess> process_;
  int port_ = 0;
  int runs_ = 0;
};

// A hot folder DIR with a password file beside it (outside the folder).
struct HotFolder {
  explicit HotFolder(const SpoolSim& sim);
  ~HotFolder();
  std::string PasswordPath() const { return base + "/password"; }
  std::string Path(const std::string& sub) const { return dir + "/" + sub; }
  // Written under a ".part" name, then renamed in, as publishing tools do.
  void Drop(const std::string& name, const std::string& data) const;
  // The receipt of name in a final folder ("done", "failed", "uncertain"); {} when none.
  nlohmann::json Receipt(const std::string& folder, const std::string& name) const;
  // The journal of an image in .work/ ({} when none).
  nlohmann::json Journal(const std::string& name) const;
  // The final folders that hold a receipt of name.
  std::vector<std::string> FinalFoldersOf(const std::string& name) const;
  // Waits up to seconds for a receipt of name in a final folder; the folders that hold one.
  std::vector<std::string> WaitFinal(const std::string& name, double seconds) const;

  std::string base;
  std::string dir;
};

// tavonet watch DIR in the background against a SpoolSim, with short waits for tests; output
// and errors go to files of the hot folder's base.
class Watcher {
 public:
  Watcher(const HotFolder& hot, const SpoolSim& sim, const std::vector<std::string>& extra = {},
          const EnvChanges& env = {});
  // The watcher's command line for hot and sim (without the program), for tests that start it
  // themselves.
  static std::vector<std::string> Argv(const HotFolder& hot, const SpoolSim& sim,
                                       const std::vector<std::string>& extra = {});
  // Waits for its first output line.
  bool Started();
  void Kill();       // SIGKILL, reaped
  int Terminate();   // SIGTERM (then SIGKILL after 2 s), reaped: its exit code
  int WaitExit(double seconds);  // its exit code, -2 when still running
  bool Exited() const;           // ended, not yet reaped
  pid_t Pid() const { return process_->Pid(); }
  std::string Out() const { return ReadFileText(out_); }
  std::string Err() const { return ReadFileText(err_); }

 private:
  static inline int runs_ = 0;
  std::string out_, err_;
  std::unique_ptr<BackgroundProcess> process_;
};

}  // namespace tavonet::testing

#endif  // TAVONET_TESTS_TOOLS_HOT_FOLDER_FIXTURE_H
