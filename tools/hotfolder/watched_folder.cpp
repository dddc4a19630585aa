// SPDX-License-Identifier: GPL-2.0-or-later
// The folder's lock, inotify watch, settle times and the checks that it is still there.
#include "watched_folder.h"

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
#include <ctime>
#include <vector>

#include "folder_io.h"
#include "folder_layout.h"
#include "heartbeat.h"

namespace tavonet::hotfolder {
namespace {

// Watches one folder and hands out the names in it that are ready to be taken. The constructor
// locks the folder, makes the subfolders, sets the inotify watch and scans what is already there.
// Names then go through Note, either straight into the queue or into pending_, from where Settle
// queues them once they have stayed unchanged long enough; Next takes them from the queue. Next
// and Sleep both go through Wait, so events are read and the folder is checked during either. A
// folder that was removed or replaced ends the watch with FolderGone.
void MakeFolder(const std::string& path) {
  if (::mkdir(path.c_str(), 0755) != 0 && errno != EEXIST) {
    throw FolderError("cannot make " + path + ": " + std::strerror(errno));
  }
  struct stat st {};
  // EEXIST says only that something has this name. lstat does not follow links, so a symbolic link
  // to a folder is refused like a plain file.
  if (::lstat(path.c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) {
    throw FolderError(path + " is not a folder");
  }
}

long long MtimeNs(const struct stat& st) {
  return static_cast<long long>(st.st_mtim.tv_sec) * 1000000000LL + st.st_mtim.tv_nsec;
}

// The pid the watcher holding dir wrote, 0 when unknown.
int PidOfWatcher(const std::string& dir) {
  const std::string path = dir + "/" + kWorkFolder + "/" + kPidFile;
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return 0;
  char text[32] = {};
  // One byte is held back so that the text stays NUL-terminated for atoi.
  const ssize_t n = ::read(fd, text, sizeof text - 1);
  ::close(fd);
  return n > 0 ? std::atoi(text) : 0;
}

}  // namespace

// The namespace is spelled out because the bare name would find this member and call it without
// end.
double Pause::BootSeconds() const { return hotfolder::BootSeconds(); }

WatchedFolder::WatchedFolder(const std::string& dir, double settleSeconds, StopSource stop,
                             std::function<void(const std::string&, const std::string&)> refused)
    : dir_(dir), settleSeconds_(settleSeconds), stop_(std::move(stop)), refused_(std::move(refused)) {
  while (dir_.size() > 1 && dir_.back() == '/') dir_.pop_back();
  // Every descriptor is closed by the destructor's twin below when a later step throws.
  struct Closer {
    WatchedFolder* folder;
    // The destructor does not run for an object whose constructor throws, so this guard closes the
    // descriptors until it is disarmed.
    bool armed = true;
    ~Closer() {
      if (!armed) return;
      if (folder->inotifyFd_ >= 0) ::close(folder->inotifyFd_);
      if (folder->dirFd_ >= 0) ::close(folder->dirFd_);
    }
  } closer{this};

  // The flock lasts as long as any descriptor of this opening; close-on-exec keeps a program
  // started from here from holding it on.
  dirFd_ = ::open(dir_.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (dirFd_ < 0) {
    throw FolderError(errno == ENOTDIR ? dir_ + " is not a folder"
                                       : "cannot watch " + dir_ + ": " + std::strerror(errno));
  }
  // The lock is on the folder itself: no file in it can be deleted to take it away.
  if (::flock(dirFd_, LOCK_EX | LOCK_NB) != 0) {
    const int pid = PidOfWatcher(dir_);
    throw FolderError(dir_ + " is already watched by another tavonet watch" +
                      (pid > 0 ? " (pid " + std::to_string(pid) + ")" : std::string()));
  }
  struct stat st {};
  ::fstat(dirFd_, &st);
  // Device and inode identify the folder itself, whatever its path names later; CheckStillThere
  // compares against them.
  dev_ = st.st_dev;
  ino_ = st.st_ino;

  // Made only once the lock is held, so a second watcher that is turned away changes nothing in
  // the folder.
  MakeFolder(dir_ + "/" + kWorkFolder);
  MakeFolder(dir_ + "/" + kDoneFolder);
  MakeFolder(dir_ + "/" + kFailedFolder);
  MakeFolder(dir_ + "/" + kUncertainFolder);
  const std::string pidPath = dir_ + "/" + kWorkFolder + "/" + kPidFile;
  const int pidFd = ::open(pidPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
  // A pid file that cannot be written is no error: it only lets a refused watcher name the pid,
  // and the lock does not depend on it.
  if (pidFd >= 0) {
    const std::string pid = std::to_string(::getpid()) + "\n";
    (void)!::write(pidFd, pid.data(), pid.size());
    ::close(pidFd);
  }

  // Non-blocking, since ReadEvents reads until nothing is left.
  inotifyFd_ = ::inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
  if (inotifyFd_ < 0 ||
      ::inotify_add_watch(inotifyFd_, dir_.c_str(),
                          IN_CLOSE_WRITE | IN_MOVED_TO | IN_CREATE | IN_DELETE_SELF |
                              IN_MOVE_SELF | IN_ONLYDIR) < 0) {
    throw FolderError("cannot watch " + dir_ + " with inotify: " + std::strerror(errno));
  }
  CheckStillThere();  // not renamed between the open and the watch
  // Scanned after the watch is set: a file that arrives in between is seen by the scan, by an
  // event or by both, and pending_ and queued_ keep it from being queued twice.
  Scan();
  closer.armed = false;
}

WatchedFolder::~WatchedFolder() {
  if (inotifyFd_ >= 0) ::close(inotifyFd_);
  if (dirFd_ >= 0) ::close(dirFd_);
}

// The first stop signal asks for a stop and the second for an abort; without a counter neither is
// ever requested.
bool WatchedFolder::StopRequested() const { return stop_.count && stop_.count() >= 1; }
bool WatchedFolder::AbortRequested() const { return stop_.count && stop_.count() >= 2; }

void WatchedFolder::CheckStillThere() const {
  struct stat held {};
  // An open folder can still be asked for its state after it is removed; its link count is then 0.
  if (::fstat(dirFd_, &held) != 0 || held.st_nlink == 0) {
    throw FolderGone(dir_ + " was removed");
  }
  struct stat named {};
  if (::stat(dir_.c_str(), &named) != 0) {
    throw FolderGone(dir_ + " was removed or renamed");
  }
  // Catches a folder renamed away with another one made under the old path: both calls above
  // succeed, but the inode differs.
  if (named.st_dev != dev_ || named.st_ino != ino_) {
    throw FolderGone(dir_ + " is no longer the folder being watched (renamed or replaced)");
  }
}

WatchedFolder::Pending WatchedFolder::FilePending(const struct stat& st, Clock::time_point since) {
  Pending p;
  p.size = st.st_size;
  p.mtimeNs = MtimeNs(st);
  p.since = since;
  return p;
}

// queued_ holds the names that are in queue_, so a name already waiting keeps its place and is not
// added again.
void WatchedFolder::Enqueue(const std::string& name) {
  pending_.erase(name);
  if (queued_.insert(name).second) queue_.push_back(name);
}

// Goes to the back of the queue without a new settle time. Note still drops a name that is gone or
// is no longer a file or folder.
void WatchedFolder::Requeue(const std::string& name) { Note(name, true); }

// Sorts a name by what it is now. With immediate it is queued at once, otherwise it begins to
// settle; a name already queued is left alone. A name that is gone by now is dropped silently.
void WatchedFolder::Note(const std::string& name, bool immediate) {
  if (!IsImageName(name)) return;
  struct stat st {};
  if (::lstat((dir_ + "/" + name).c_str(), &st) != 0) return;
  if (S_ISDIR(st.st_mode)) {
    if (immediate) {
      Enqueue(name);
    } else if (queued_.count(name) == 0) {
      const auto start = Clock::now();
      Pending p;
      p.folder = true;
      p.tree = StampTree(dir_ + "/" + name);
      p.stamped = Clock::now();
      p.walkSeconds = std::chrono::duration<double>(p.stamped - start).count();
      // Counted from the end of the walk, so a long first walk does not use up the settle time.
      p.since = p.stamped;
      p.mtimeNs = MtimeNs(st);
      pending_[name] = p;
    }
    return;
  }
  if (S_ISLNK(st.st_mode)) {
    // Refused once per name; a regular file seen later under that name clears the mark, and a link
    // after it is refused anew.
    if (refusedNames_.insert(name).second && refused_) {
      refused_(name, "a symbolic link is not taken (it could change under its upload); drop the "
                     "file itself or a hard link");
    }
    return;
  }
  if (!S_ISREG(st.st_mode)) return;
  refusedNames_.erase(name);
  if (immediate) {
    Enqueue(name);
  } else if (queued_.count(name) == 0) {
    // Each close after writing starts the settle time again.
    pending_[name] = FilePending(st, Clock::now());
  }
}

void WatchedFolder::Scan() {
  for (const std::string& name : NamesIn(dir_)) {
    // Names already known are skipped, because Note would start their settle time again.
    if (queued_.count(name) == 0 && pending_.count(name) == 0) Note(name, false);
  }
}

void WatchedFolder::Settle() {
  const auto now = Clock::now();
  std::vector<std::pair<long long, std::string>> ready;
  for (auto it = pending_.begin(); it != pending_.end();) {
    struct stat st {};
    const bool there = ::lstat((dir_ + "/" + it->first).c_str(), &st) == 0;
    // A name that vanished or turned from file to folder, or the reverse, is forgotten; a later
    // event or scan can note it afresh.
    if (!there || (it->second.folder ? !S_ISDIR(st.st_mode) : !S_ISREG(st.st_mode))) {
      it = pending_.erase(it);
      continue;
    }
    Pending& p = it->second;
    if (p.folder) {
      // Stamped again at most every quarter second, and never more than a third of the time
      // spent walking a large tree.
      if (std::chrono::duration<double>(now - p.stamped).count() >= std::max(0.25, 2 * p.walkSeconds)) {
        const auto start = Clock::now();
        const TreeStamp tree = StampTree(dir_ + "/" + it->first);
        p.stamped = Clock::now();
        p.walkSeconds = std::chrono::duration<double>(p.stamped - start).count();
        if (tree != p.tree) {
          p.tree = tree;
          p.since = now;
        }
      }
      // An empty folder is not taken, however long it rests: it may have been made just now to be
      // filled.
      if (p.tree.entries > 0 &&
          std::chrono::duration<double>(now - p.since).count() >= settleSeconds_) {
        ready.emplace_back(p.mtimeNs, it->first);
      }
      ++it;
      continue;
    }
    // A file still growing starts over with each change seen, even when no event told of it.
    if (st.st_size != p.size || MtimeNs(st) != p.mtimeNs) {
      p = FilePending(st, now);
    } else if (std::chrono::duration<double>(now - p.since).count() >= settleSeconds_) {
      ready.emplace_back(p.mtimeNs, it->first);
    }
    ++it;
  }
  // Files that settled together are taken oldest first.
  std::sort(ready.begin(), ready.end());
  // Queued after the loop, since Enqueue erases from pending_ and would invalidate the iterator
  // there. Equal times are ordered by name.
  for (const auto& entry : ready) Enqueue(entry.second);
}

void WatchedFolder::ReadEvents() {
  alignas(inotify_event) char buffer[16384];
  for (;;) {
    const ssize_t n = ::read(inotifyFd_, buffer, sizeof buffer);
    // Nothing left to read shows as -1 here, which ends the draining.
    if (n <= 0) return;
    for (ssize_t at = 0; at < n;) {
      const auto* event = reinterpret_cast<const inotify_event*>(buffer + at);
      // Moved on before any of the continues below. The length covers the padded name: a 16-byte
      // header with a 16-byte name field advances by 32.
      at += static_cast<ssize_t>(sizeof(inotify_event) + event->len);
      if ((event->mask & (IN_DELETE_SELF | IN_MOVE_SELF | IN_IGNORED)) != 0) {
        throw FolderGone(dir_ + " was removed or renamed");
      }
      // Events were lost, so the folder is listed again to find names that were missed.
      if ((event->mask & IN_Q_OVERFLOW) != 0) {
        Scan();
        continue;
      }
      if (event->len == 0) continue;
      const std::string name = event->name;
      if ((event->mask & IN_ISDIR) != 0) {
        // A folder moved in or made here: taken once its tree has settled.
        if ((event->mask & (IN_MOVED_TO | IN_CREATE)) != 0) Note(name, false);
        continue;
      }
      // A file renamed in is taken as complete and skips the settle time.
      if ((event->mask & IN_MOVED_TO) != 0) {
        Note(name, true);
      } else if ((event->mask & IN_CLOSE_WRITE) != 0) {
        Note(name, false);
      } else if ((event->mask & IN_CREATE) != 0) {
        // A file made here is taken once closed; a hard link (or a symbolic one, refused) gets
        // no close, so it settles from its creation.
        struct stat st {};
        if (::lstat((dir_ + "/" + name).c_str(), &st) == 0 &&
            (S_ISLNK(st.st_mode) || (S_ISREG(st.st_mode) && st.st_nlink > 1))) {
          Note(name, false);
        }
      }
    }
  }
}

void WatchedFolder::Wait(int timeoutMs) {
  pollfd fds[2] = {{inotifyFd_, POLLIN, 0}, {stop_.wakeFd, POLLIN, 0}};
  // Without a wake descriptor only the inotify one is polled.
  const int count = stop_.wakeFd >= 0 ? 2 : 1;
  if (::poll(fds, count, timeoutMs) > 0 && count == 2 && (fds[1].revents & POLLIN) != 0) {
    char drain[64];
    // Emptied so that the next poll does not return at once for the same signal. The descriptor
    // has to be non-blocking, or the last read would hang.
    while (::read(fds[1].fd, drain, sizeof drain) > 0) {
    }
  }
  // Done whatever poll returned: after a timeout the folder check and the settle times still need
  // their turn.
  ReadEvents();
  CheckStillThere();
  Settle();
}

// A negative maxWaitSeconds waits without end, and 0 looks once. A stop gives nullopt even when
// names are queued.
std::optional<std::string> WatchedFolder::Next(double maxWaitSeconds) {
  const auto end = Clock::now() + std::chrono::duration_cast<Clock::duration>(
                                      std::chrono::duration<double>(std::max(0.0, maxWaitSeconds)));
  for (;;) {
    if (StopRequested()) return std::nullopt;
    ReadEvents();
    CheckStillThere();
    Settle();
    while (!queue_.empty()) {
      const std::string name = queue_.front();
      queue_.pop_front();
      // Released before the name is handed out, so a later event can queue it again.
      queued_.erase(name);
      struct stat st {};
      // The file may have gone or been replaced while it was queued; such a name is passed over.
      if (::lstat((dir_ + "/" + name).c_str(), &st) == 0 &&
          (S_ISREG(st.st_mode) || S_ISDIR(st.st_mode))) {
        return name;
      }
    }
    if (maxWaitSeconds >= 0 && Clock::now() >= end) return std::nullopt;
    // Files still settling are looked at again soon; otherwise an event or the check of the
    // folder (once a second) wakes the wait, or the end of maxWaitSeconds.
    int timeoutMs = pending_.empty() ? 1000 : 100;
    if (maxWaitSeconds >= 0) {
      const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(end - Clock::now());
      // With 40 ms left the wait is 40 and not 100; a rest below one millisecond is cut to 0 and
      // raised to 1, so the loop does not spin.
      timeoutMs = static_cast<int>(std::max<long long>(1, std::min<long long>(timeoutMs, left.count())));
    }
    Wait(timeoutMs);
  }
}

// Waits through Wait, so arriving files are still noted and settle meanwhile, and FolderGone can
// be thrown from here. A sleep of 2.5 s takes steps of about 1000, 1000 and 500 ms, cut short by
// events; false means a stop was requested.
bool WatchedFolder::Sleep(double seconds) {
  const auto end = Clock::now() + std::chrono::duration_cast<Clock::duration>(
                                      std::chrono::duration<double>(seconds));
  for (;;) {
    if (StopRequested()) return false;
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(end - Clock::now());
    if (left.count() <= 0) return true;
    Wait(static_cast<int>(std::min<long long>(left.count(), 1000)));
  }
}

}  // namespace tavonet::hotfolder
