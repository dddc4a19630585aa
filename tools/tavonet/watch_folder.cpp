// inotify, the lock file and the ready queue of the hot folder.
#include "watch_folder.h"

#include <dirent.h>
#include <fcntl.h>
#include <poll.h>
#include <sys/file.h>
#include <sys/inotify.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "interrupt.h"
#include "text.h"
#include "tool_error.h"
#include "watch_files.h"

namespace tavonet::tool::watch {
namespace {

// Holds a folder for one process and hands out the images in it one at a time. Names reach the
// queue by two ways: inotify events for files closed after writing or moved in go there directly,
// while files found by a scan wait in pending_ until they stop changing. Next and Sleep both drive
// this through Wait, so arrivals are also noted while the caller sleeps. There is no thread of its
// own: nothing is read unless one of the two is called.
constexpr char kLockName[] = ".tavonet-watch.lock";

// A folder that already exists is fine. lstat makes a symbolic link fail here even when it points
// to a folder, whereas the hot folder itself is checked with stat and may be a link.
void MakeFolder(const std::string& path) {
  if (::mkdir(path.c_str(), 0755) != 0 && errno != EEXIST) {
    throw ToolError(kExitUsage, "cannot make " + Printable(path) + ": " + std::strerror(errno));
  }
  struct stat st {};
  if (::lstat(path.c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) {
    throw ToolError(kExitUsage, Printable(path) + " is not a folder");
  }
}

// One number for comparing and sorting: 5 s and 20 ns give 5000000020.
long long MtimeNs(const struct stat& st) {
  return static_cast<long long>(st.st_mtim.tv_sec) * 1000000000LL + st.st_mtim.tv_nsec;
}

}  // namespace

HotFolder::HotFolder(const std::string& dir, double settleSeconds)
    : dir_(dir), settleSeconds_(settleSeconds) {
  while (dir_.size() > 1 && dir_.back() == '/') dir_.pop_back();
  struct stat st {};
  if (::stat(dir_.c_str(), &st) != 0) {
    throw ToolError(kExitUsage, "cannot watch " + Printable(dir_) + ": " + std::strerror(errno));
  }
  if (!S_ISDIR(st.st_mode)) throw ToolError(kExitUsage, Printable(dir_) + " is not a folder");

  const std::string lock = dir_ + "/" + kLockName;
  // Opened without O_TRUNC, because the file may hold the pid of a running watcher, which the
  // message below reads.
  lockFd_ = ::open(lock.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
  if (lockFd_ < 0) {
    throw ToolError(kExitUsage, "cannot make the lock file " + Printable(lock) + ": " +
                                    std::strerror(errno));
  }
  // The lock belongs to the open descriptor and not to the file's existence, so a file left behind
  // by a killed watcher does not keep a new one out.
  if (::flock(lockFd_, LOCK_EX | LOCK_NB) != 0) {
    char text[32] = {};
    const ssize_t n = ::pread(lockFd_, text, sizeof text - 1, 0);
    const int pid = n > 0 ? std::atoi(text) : 0;
    ::close(lockFd_);
    lockFd_ = -1;
    throw ToolError(kExitUsage, Printable(dir_) + " is already watched by another tavonet watch" +
                                    (pid > 0 ? " (pid " + std::to_string(pid) + ")" : std::string()));
  }
  const std::string pid = std::to_string(::getpid()) + "\n";
  // The pid is written only once the lock is held. It serves the message alone, so a failure to
  // write it is ignored.
  if (::ftruncate(lockFd_, 0) == 0) (void)!::pwrite(lockFd_, pid.data(), pid.size(), 0);

  MakeFolder(Work());
  MakeFolder(Work() + "/.status");
  MakeFolder(Done());
  MakeFolder(Failed());

  inotifyFd_ = ::inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
  if (inotifyFd_ < 0 ||
      ::inotify_add_watch(inotifyFd_, dir_.c_str(),
                          IN_CLOSE_WRITE | IN_MOVED_TO | IN_DELETE_SELF | IN_MOVE_SELF |
                              IN_ONLYDIR) < 0) {
    throw ToolError(kExitUsage, "cannot watch " + Printable(dir_) + " with inotify: " +
                                    std::strerror(errno));
  }
  // The scan comes after the watch was added: a file that arrives between the two is then seen by
  // at least one of them, and by the other order it could be missed.
  Scan();
}

HotFolder::~HotFolder() {
  if (inotifyFd_ >= 0) ::close(inotifyFd_);
  // The lock goes with the descriptor; the file stays, so that no other process can lock a
  // file that is about to be removed.
  if (lockFd_ >= 0) ::close(lockFd_);
}

// Leaving pending_ and entering queued_ together keeps a name from being queued twice when an
// event and Settle both report it.
void HotFolder::Enqueue(const std::string& name) {
  pending_.erase(name);
  if (queued_.insert(name).second) queue_.push_back(name);
}

void HotFolder::Scan() {
  DIR* folder = ::opendir(dir_.c_str());
  if (folder == nullptr) return;
  const auto now = Clock::now();
  while (const dirent* entry = ::readdir(folder)) {
    const std::string name = entry->d_name;
    // Names already known are skipped, so a second scan neither restarts their settling time nor
    // queues them again.
    if (!IsImageName(name) || queued_.count(name) != 0 || pending_.count(name) != 0) continue;
    struct stat st {};
    if (::lstat((dir_ + "/" + name).c_str(), &st) != 0 || !S_ISREG(st.st_mode)) continue;
    pending_[name] = Pending{st.st_size, MtimeNs(st), now};
  }
  ::closedir(folder);
}

void HotFolder::Settle() {
  const auto now = Clock::now();
  // Collected first and queued after the loop, since Enqueue erases from pending_ and would
  // invalidate the iterator.
  std::vector<std::pair<long long, std::string>> ready;
  for (auto it = pending_.begin(); it != pending_.end();) {
    struct stat st {};
    if (::lstat((dir_ + "/" + it->first).c_str(), &st) != 0 || !S_ISREG(st.st_mode)) {
      it = pending_.erase(it);
      continue;
    }
    Pending& p = it->second;
    // Any change of size or time starts the wait again: with 2 s to settle, a file that last
    // changed at 5 s on this clock, as seen here, is ready from 7 s on.
    if (st.st_size != p.size || MtimeNs(st) != p.mtimeNs) {
      p = Pending{st.st_size, MtimeNs(st), now};
    } else if (std::chrono::duration<double>(now - p.since).count() >= settleSeconds_) {
      ready.emplace_back(p.mtimeNs, it->first);
    }
    ++it;
  }
  // Files that were there before are taken oldest first.
  std::sort(ready.begin(), ready.end());
  for (const auto& entry : ready) Enqueue(entry.second);
}

void HotFolder::ReadEvents() {
  alignas(inotify_event) char buffer[16384];
  for (;;) {
    const ssize_t n = ::read(inotifyFd_, buffer, sizeof buffer);
    // The descriptor is non-blocking, so this is the normal way out once no event is left.
    if (n <= 0) return;
    for (ssize_t at = 0; at < n;) {
      const auto* event = reinterpret_cast<const inotify_event*>(buffer + at);
      // Events have variable length: the name that follows the header takes event->len bytes,
      // padding included.
      at += static_cast<ssize_t>(sizeof(inotify_event) + event->len);
      if ((event->mask & (IN_DELETE_SELF | IN_MOVE_SELF | IN_IGNORED)) != 0) {
        throw ToolError(kExitUsage, Printable(dir_) + " was removed or moved away");
      }
      // The kernel dropped events, so names may be missing; the scan finds them, and they go
      // through settling as files without an event.
      if ((event->mask & IN_Q_OVERFLOW) != 0) {
        Scan();
        continue;
      }
      if (event->len == 0) continue;
      const std::string name = event->name;
      // A closed or moved file is queued at once, without the settling time.
      if ((event->mask & (IN_CLOSE_WRITE | IN_MOVED_TO)) != 0 && IsImageName(name)) Enqueue(name);
    }
  }
}

void HotFolder::Wait(int timeoutMs) {
  // The second entry lets a stop signal end the wait early; without such a descriptor only the
  // first is polled.
  pollfd fds[2] = {{inotifyFd_, POLLIN, 0}, {StopSignals::WakeFd(), POLLIN, 0}};
  const int count = fds[1].fd >= 0 ? 2 : 1;
  if (::poll(fds, count, timeoutMs) > 0) {
    if (count == 2 && (fds[1].revents & POLLIN) != 0) {
      // Emptied so that the next poll does not return at once for the same wake-up; the stop
      // itself is read from StopSignals::Count().
      char drain[64];
      while (::read(fds[1].fd, drain, sizeof drain) > 0) {
      }
    }
  }
  ReadEvents();
  Settle();
}

std::optional<std::string> HotFolder::Next() {
  for (;;) {
    // Checked before the queue, so after a stop signal no further image is handed out even if some
    // are ready.
    if (StopSignals::Count() > 0) return std::nullopt;
    ReadEvents();
    Settle();
    while (!queue_.empty()) {
      const std::string name = queue_.front();
      queue_.pop_front();
      // From here on the same name can be queued again when a new file arrives under it.
      queued_.erase(name);
      struct stat st {};
      // The file may have gone since it was queued, and an event may have named a folder; such
      // names are dropped.
      if (::lstat((dir_ + "/" + name).c_str(), &st) == 0 && S_ISREG(st.st_mode)) return name;
    }
    // Files still settling are looked at again soon; otherwise only an event wakes the wait.
    Wait(pending_.empty() ? 1000 : 100);
  }
}

bool HotFolder::Sleep(double seconds) {
  const auto end = Clock::now() + std::chrono::duration_cast<Clock::duration>(
                                      std::chrono::duration<double>(seconds));
  for (;;) {
    if (StopSignals::Count() > 0) return false;
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(end - Clock::now());
    if (left.count() <= 0) return true;
    // Wait can return early for an event, so the time left is worked out anew each round. Slices
    // of at most 1000 ms turn 2.5 s into about 1000, 1000 and 500.
    Wait(static_cast<int>(std::min<long long>(left.count(), 1000)));
  }
}

}  // namespace tavonet::tool::watch
