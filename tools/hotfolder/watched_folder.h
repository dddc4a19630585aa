// SPDX-License-Identifier: GPL-2.0-or-later
// The hot folder itself: locked (the folder, not a file in it, so a clean-up cannot take the lock
// away), watched with inotify, and checked at every wait that it is still the folder it was
// (removed or renamed: FolderGone). Files become ready in order of arrival: a file renamed in
// at once, a file closed after writing (or a hard link made) once it stayed unchanged for the
// settle time; symbolic links are refused with a line saying why. A folder (moved in or made
// there) becomes ready once nothing in its tree changed for the settle time, and not while it
// is empty.
#ifndef TAVONET_TOOLS_HOTFOLDER_WATCHED_FOLDER_H
#define TAVONET_TOOLS_HOTFOLDER_WATCHED_FOLDER_H

#include <sys/stat.h>
#include <sys/types.h>

#include <chrono>
#include <deque>
#include <functional>
#include <map>
#include <optional>
#include <set>
#include <stdexcept>
#include <string>

#include "tree_stamp.h"

namespace tavonet::hotfolder {

// The folder cannot be used, or another watcher holds it.
struct FolderError : std::runtime_error {
  explicit FolderError(const std::string& why) : std::runtime_error(why) {}
};
// The folder was removed or renamed while watched: the watcher must stop.
struct FolderGone : std::runtime_error {
  explicit FolderGone(const std::string& why) : std::runtime_error(why) {}
};

// How the watcher learns of a stop: the stop signals received so far (the first asks to stop
// once the current upload ended, the second to abort it), and a descriptor that becomes
// readable when one comes (-1: none), which the folder's waits also poll.
struct StopSource {
  std::function<int()> count;
  int wakeFd = -1;
};

// A waiting place between attempts and queries.
class Pause {
 public:
  virtual ~Pause() = default;
  // Waits seconds; false as soon as a stop was asked for.
  virtual bool Sleep(double seconds) = 0;
  // A first stop signal: finish the current upload, start nothing new.
  virtual bool StopRequested() const = 0;
  // A second one: abort the upload under way.
  virtual bool AbortRequested() const = 0;
  // Seconds on a clock that also runs while the process is stopped or the machine suspended
  // (CLOCK_BOOTTIME), for telling how long the watcher did not look at a job.
  virtual double BootSeconds() const;
};

class WatchedFolder : public Pause {
 public:
  using Clock = std::chrono::steady_clock;

  // Takes the folder: locks it (FolderError naming the other watcher's pid when one holds it),
  // makes .work/, done/, failed/ and uncertain/, starts watching and notes the files already
  // there (they become ready once settled). refused: called once per name not taken, with why.
  WatchedFolder(const std::string& dir, double settleSeconds, StopSource stop,
                std::function<void(const std::string& name, const std::string& why)> refused);
  ~WatchedFolder() override;
  WatchedFolder(const WatchedFolder&) = delete;
  WatchedFolder& operator=(const WatchedFolder&) = delete;

  const std::string& Dir() const { return dir_; }

  // The next ready image or folder, in order of arrival, waiting up to maxWaitSeconds for one (< 0: as
  // long as it takes); nullopt once a stop came or the wait ended. Throws FolderGone.
  std::optional<std::string> Next(double maxWaitSeconds = -1);
  // Sleep: waits seconds while noting arrivals; false as soon as a stop came. Throws FolderGone.
  bool Sleep(double seconds) override;
  bool StopRequested() const override;
  bool AbortRequested() const override;
  // Makes name ready again (a same-name image that waited behind one in .work/).
  void Requeue(const std::string& name);
  // The settle time of files that become ready from now on (a reload).
  void SetSettle(double seconds) { settleSeconds_ = seconds; }
  // Throws FolderGone when the folder is no longer the one locked (removed, or renamed away).
  void CheckStillThere() const;

 private:
  struct Pending {
    off_t size = -1;
    long long mtimeNs = -1;
    Clock::time_point since;
    bool folder = false;     // a folder, settled by its tree's stamp
    TreeStamp tree;
    Clock::time_point stamped;  // when the tree was last stamped
    double walkSeconds = 0;     // how long that took
  };

  static Pending FilePending(const struct stat& st, Clock::time_point since);
  void Wait(int timeoutMs);
  void ReadEvents();
  void Scan();
  void Settle();
  void Note(const std::string& name, bool immediate);
  void Enqueue(const std::string& name);

  std::string dir_;
  double settleSeconds_;
  StopSource stop_;
  std::function<void(const std::string&, const std::string&)> refused_;
  int dirFd_ = -1;
  int inotifyFd_ = -1;
  dev_t dev_ = 0;
  ino_t ino_ = 0;
  std::deque<std::string> queue_;
  std::set<std::string> queued_;
  std::map<std::string, Pending> pending_;
  std::set<std::string> refusedNames_;
};

}  // namespace tavonet::hotfolder

#endif  // TAVONET_TOOLS_HOTFOLDER_WATCHED_FOLDER_H
