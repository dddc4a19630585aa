// The hot folder of `tavonet watch`: its lock, its sub-folders, and the images that became ready
// in it (inotify), in order of arrival.
#ifndef TAVONET_TOOLS_TAVONET_WATCH_FOLDER_H
#define TAVONET_TOOLS_TAVONET_WATCH_FOLDER_H

#include <sys/types.h>

#include <chrono>
#include <deque>
#include <map>
#include <optional>
#include <set>
#include <string>

namespace tavonet::tool::watch {

class HotFolder {
 public:
  using Clock = std::chrono::steady_clock;

  // Takes the folder: makes .work/, done/ and failed/ in it, takes the lock file (throws
  // ToolError kExitUsage when another process holds it, or dir is not a usable folder), starts
  // watching, and notes the images already there, which become ready once their size and
  // modification time stayed the same for settleSeconds.
  HotFolder(const std::string& dir, double settleSeconds);
  ~HotFolder();
  HotFolder(const HotFolder&) = delete;
  HotFolder& operator=(const HotFolder&) = delete;

  const std::string& Dir() const { return dir_; }
  std::string Work() const { return dir_ + "/.work"; }
  std::string Done() const { return dir_ + "/done"; }
  std::string Failed() const { return dir_ + "/failed"; }

  // The next image that is ready, in order of arrival, waiting for one; nullopt once a stop
  // signal came.
  std::optional<std::string> Next();
  // Waits seconds while noting arrivals; false as soon as a stop signal came.
  bool Sleep(double seconds);

 private:
  struct Pending {
    off_t size = -1;
    long long mtimeNs = -1;
    Clock::time_point since;
  };

  void Wait(int timeoutMs);
  void ReadEvents();
  void Scan();
  void Settle();
  void Enqueue(const std::string& name);

  std::string dir_;
  double settleSeconds_;
  int lockFd_ = -1;
  int inotifyFd_ = -1;
  std::deque<std::string> queue_;
  std::set<std::string> queued_;
  std::map<std::string, Pending> pending_;
};

}  // namespace tavonet::tool::watch

#endif  // TAVONET_TOOLS_TAVONET_WATCH_FOLDER_H
