// SPDX-License-Identifier: GPL-2.0-or-later
// One depth-first walk of a folder, each directory's names sorted.
#include "folder_tree.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <utility>

namespace tavonet::discimage {
namespace {

// Joliet holds names of up to 64 UTF-16 units, not counting the dot before an extension.
constexpr size_t kJolietNameLength = 64;

// Only a file gets its size and identity here, for the later check that it is unchanged. Add gives
// a folder its identity separately, and only for a while.
FolderEntry EntryFrom(const struct stat& st, uint32_t parent, const std::string& name,
                      EntryKind kind) {
  FolderEntry e;
  e.parent = parent;
  e.kind = kind;
  // Keeps the permission, set-id and sticky bits; the file type is dropped because kind already
  // holds it.
  e.mode = static_cast<uint32_t>(st.st_mode & 07777);
  e.mtimeNs = Nanoseconds(st.st_mtim);
  e.atimeNs = Nanoseconds(st.st_atim);
  e.ctimeNs = Nanoseconds(st.st_ctim);
  e.name = name;
  if (kind == EntryKind::kFile) {
    e.size = static_cast<uint64_t>(st.st_size);
    e.device = static_cast<uint64_t>(st.st_dev);
    e.inode = static_cast<uint64_t>(st.st_ino);
  }
  return e;
}

// UTF-16 units of a UTF-8 name (a byte that starts no character counts as one).
size_t Utf16Length(const std::string& name) {
  size_t units = 0;
  for (const char c : name) {
    const unsigned char byte = static_cast<unsigned char>(c);
    // Bytes of the form 10xxxxxx continue a character already counted at its first byte.
    if ((byte & 0xC0) == 0x80) continue;
    // A first byte of 0xF0 or more opens a four-byte character, which UTF-16 writes as a surrogate
    // pair. C3 A9 counts 1, F0 9F 98 80 counts 2.
    units += byte >= 0xF0 ? 2 : 1;
  }
  return units;
}

const char* SpecialKind(mode_t mode) {
  if (S_ISFIFO(mode)) return "a FIFO";
  if (S_ISSOCK(mode)) return "a socket";
  if (S_ISCHR(mode)) return "a character device";
  if (S_ISBLK(mode)) return "a block device";
  return "neither a file, a folder nor a symbolic link";
}

// The names in a folder, sorted; false with *error set when it cannot be read.
bool ReadNames(const std::string& path, std::vector<std::string>* names, std::string* error) {
  // Closes the directory on each way out of the function.
  std::unique_ptr<DIR, int (*)(DIR*)> dir(::opendir(path.c_str()), ::closedir);
  if (!dir) {
    *error = errno == ENOENT ? path + " vanished while the folder was read"
                             : "cannot read " + path + ": " + std::strerror(errno);
    return false;
  }
  for (;;) {
    // readdir gives null both at the end and on an error, and leaves errno alone at the end; only
    // a zero set before the call tells the two apart.
    errno = 0;
    const struct dirent* d = ::readdir(dir.get());
    if (d == nullptr) break;
    const std::string name = d->d_name;
    if (name != "." && name != "..") names->push_back(name);
  }
  if (errno != 0) {
    *error = "cannot read " + path + ": " + std::strerror(errno);
    return false;
  }
  // readdir's order depends on the file system. Sorting by bytes gives the same names the same
  // entry order each time, and the division into discs follows that order.
  std::sort(names->begin(), names->end());
  return true;
}

}  // namespace

// 2 s and 5 ns become 2000000005. A time before 1970 works too, since tv_nsec counts upward from a
// negative tv_sec.
int64_t Nanoseconds(const struct timespec& t) {
  return static_cast<int64_t>(t.tv_sec) * 1000000000 + t.tv_nsec;
}

// Slashes at the end are dropped, so "/srv/a//" becomes "/srv/a"; a lone "/" stays, and FullPath
// and Walk treat it apart.
FolderTree::FolderTree(const std::string& dir, bool followLinks)
    : root_(dir), followLinks_(followLinks) {
  while (root_.size() > 1 && root_.back() == '/') root_.pop_back();
  Walk();
}

// Climbs from the entry to the top folder and then joins the names in reverse. The top folder
// itself, index 0, gives an empty path.
std::string FolderTree::PathOf(uint32_t index) const {
  std::vector<uint32_t> chain;
  for (uint32_t i = index; i != 0; i = entries_[i].parent) chain.push_back(i);
  std::string path;
  for (auto it = chain.rbegin(); it != chain.rend(); ++it) {
    if (!path.empty()) path += '/';
    path += entries_[*it].name;
  }
  return path;
}

std::string FolderTree::FullPath(uint32_t index) const {
  return index == 0 ? root_ : root_ + (root_ == "/" ? "" : "/") + PathOf(index);
}

// Fills entries_ depth first: a folder comes before its contents, and all below it follows in one
// unbroken run. FolderPlan relies on this when it gives each disc a range of entries. The first
// error stops the walk and leaves error_ set.
void FolderTree::Walk() {
  struct stat st {};
  // Follows links even when the walk does not, so the folder named by the caller may itself be a
  // symbolic link.
  if (::stat(root_.c_str(), &st) != 0) {
    error_ = "cannot read " + root_ + ": " + std::strerror(errno);
    return;
  }
  if (!S_ISDIR(st.st_mode)) {
    error_ = root_ + " is not a folder";
    return;
  }
  // Resolved so that "." or a link still yields the folder's real name: "/srv/photos" gives
  // "photos". If this fails the name stays unset and the walk goes on.
  if (char* real = ::realpath(root_.c_str(), nullptr)) {
    const std::string path = real;
    std::free(real);
    rootName_ = path.substr(path.find_last_of('/') + 1);
  }
  // The top folder is entry 0 and its own parent, so loops that climb through parents must stop at
  // 0.
  entries_.push_back(EntryFrom(st, 0, "", EntryKind::kDirectory));

  // The folders being read, outermost first, with the names left in each.
  struct Frame {
    uint32_t index;
    std::string path;
    std::vector<std::string> names;
    size_t next = 0;
  };
  std::vector<Frame> stack(1);
  stack[0].index = 0;
  // Empty for "/", because each name is added with a slash before it.
  stack[0].path = root_ == "/" ? "" : root_;
  // One device and inode pair for each frame of the stack, pushed and popped together with it.
  std::vector<std::pair<uint64_t, uint64_t>> ancestors = {{st.st_dev, st.st_ino}};
  if (!ReadNames(root_, &stack[0].names, &error_)) return;
  while (!stack.empty()) {
    Frame& top = stack.back();
    if (top.next == top.names.size()) {
      stack.pop_back();
      ancestors.pop_back();
      continue;
    }
    // Copied, as path is built anew, because the push at the end of the loop may move the frames;
    // top must not be used after it.
    const std::string name = top.names[top.next++];
    const std::string path = top.path + "/" + name;
    bool isDirectory = false;
    if (!Add(top.index, name, path, ancestors, &isDirectory)) return;
    if (!isDirectory) continue;
    Frame frame;
    // Add appends at most one entry, so the last one is the folder just found.
    frame.index = static_cast<uint32_t>(entries_.size() - 1);
    frame.path = path;
    if (!ReadNames(path, &frame.names, &error_)) return;
    // The identity moves to the ancestors for as long as the folder is being read, and is then
    // cleared from the entry.
    ancestors.emplace_back(entries_.back().device, entries_.back().inode);
    entries_.back().device = 0;
    entries_.back().inode = 0;
    stack.push_back(std::move(frame));
  }
}

// Adds the entry at path; false with error_ set when the walk must stop. *isDirectory tells
// the caller to read it next.
bool FolderTree::Add(uint32_t parent, const std::string& name, const std::string& path,
                     std::vector<std::pair<uint64_t, uint64_t>>& ancestors, bool* isDirectory) {
  // A note on this entry, under its path below the folder (built only when there is a note).
  const auto note = [&](std::string why) {
    // PathOf is empty for the top folder, where the name alone is the path.
    const std::string above = PathOf(parent);
    notes_.push_back({above.empty() ? name : above + "/" + name, std::move(why)});
  };
  struct stat st {};
  if (::lstat(path.c_str(), &st) != 0) {
    error_ = errno == ENOENT ? path + " vanished while the folder was read"
                             : "cannot read " + path + ": " + std::strerror(errno);
    return false;
  }
  if (S_ISLNK(st.st_mode) && !followLinks_) {
    std::string target(PATH_MAX, '\0');
    const ssize_t n = ::readlink(path.c_str(), target.data(), target.size());
    if (n < 0) {
      error_ = "cannot read the symbolic link " + path + ": " + std::strerror(errno);
      return false;
    }
    // readlink writes no ending zero; its count is the only sign of the target's length.
    target.resize(static_cast<size_t>(n));
    entries_.push_back(EntryFrom(st, parent, name, EntryKind::kSymlink));
    entries_.back().target = std::move(target);
  } else {
    // For a followed link, stat puts the target's facts over the link's own, so the tests below
    // judge what it points at. A link that cannot be followed is noted and skipped without
    // stopping the walk.
    if (S_ISLNK(st.st_mode) && ::stat(path.c_str(), &st) != 0) {
      note(errno == ELOOP ? "skipped: a symbolic link that loops"
                          : "skipped: a symbolic link to nothing");
      return true;
    }
    if (S_ISDIR(st.st_mode)) {
      const std::pair<uint64_t, uint64_t> id{st.st_dev, st.st_ino};
      // Only the folders now open are compared. With a/b/link pointing at a, following it would
      // never end; a link to a folder elsewhere is walked as a folder of its own.
      if (std::find(ancestors.begin(), ancestors.end(), id) != ancestors.end()) {
        note("skipped: a symbolic link to a folder that holds it");
        return true;
      }
      entries_.push_back(EntryFrom(st, parent, name, EntryKind::kDirectory));
      // Kept until the walk reads the folder, for the loop check.
      entries_.back().device = id.first;
      entries_.back().inode = id.second;
      *isDirectory = true;
    } else if (S_ISREG(st.st_mode)) {
      // Checked now, with the effective user's rights as open() uses them, so an unreadable file
      // ends the plan before an image is begun.
      if (::faccessat(AT_FDCWD, path.c_str(), R_OK, AT_EACCESS) != 0) {
        error_ = "cannot read " + path + ": " + std::strerror(errno);
        return false;
      }
      entries_.push_back(EntryFrom(st, parent, name, EntryKind::kFile));
      // Hard links share one content, stored once.
      uint32_t& content =
          st.st_nlink > 1 ? links_[{st.st_dev, st.st_ino}] : entries_.back().content;
      // Zero means not numbered yet, which is also what the map gives for an inode seen for the
      // first time. If the first name gets 5, a second name of the same inode finds 5 and takes no
      // new number.
      if (content == 0) content = ++contents_;
      entries_.back().content = content;
    } else {
      note(std::string("skipped: ") + SpecialKind(st.st_mode));
      return true;
    }
  }
  const bool dotted = name.find('.') != std::string::npos;
  // One dot is left out of the count: 65 units with a dot pass, 65 without one bring the note. The
  // entry keeps its full name either way.
  if (Utf16Length(name) - (dotted ? 1 : 0) > kJolietNameLength) {
    note("Joliet holds 64 characters: Windows shows the name shortened");
  }
  return true;
}

}  // namespace tavonet::discimage
