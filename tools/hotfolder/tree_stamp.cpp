// SPDX-License-Identifier: GPL-2.0-or-later
// A folder's tree stamped by one walk (opendir, lstat), without recursion.
#include "tree_stamp.h"

#include <dirent.h>
#include <sys/stat.h>

#include <cerrno>
#include <vector>

namespace tavonet::hotfolder {
namespace {

// FNV-1a, 64 bits: enough to tell a tree that changed, and cheap over many entries.
class Fnv {
 public:
  void Add(const void* data, size_t length) {
    const auto* bytes = static_cast<const unsigned char*>(data);
    // The product wraps modulo 2^64, as unsigned arithmetic does.
    for (size_t i = 0; i < length; ++i) hash_ = (hash_ ^ bytes[i]) * 1099511628211ULL;
  }
  // The terminating NUL is hashed too, so "ab" then "c" differs from "a" then "bc".
  void Add(const std::string& text) { Add(text.data(), text.size() + 1); }
  template <class T>
  void AddValue(T value) { Add(&value, sizeof value); }
  uint64_t Value() const { return hash_; }

 private:
  uint64_t hash_ = 14695981039346656037ULL;
};

}  // namespace

// Keeps the folders still to be listed on a stack of its own, so a deep tree costs heap and not
// call stack. The hash depends on the order in which entries are visited, so two stamps agree only
// if the walks met them in the same order.
TreeStamp StampTree(const std::string& path) {
  TreeStamp stamp;
  Fnv hash;
  std::vector<std::string> folders = {""};  // relative to path
  while (!folders.empty()) {
    const std::string relative = folders.back();
    folders.pop_back();
    DIR* dir = ::opendir((relative.empty() ? path : path + "/" + relative).c_str());
    if (dir == nullptr) {
      hash.Add("unreadable " + relative);
      hash.AddValue(errno);
      continue;
    }
    while (const dirent* entry = ::readdir(dir)) {
      const std::string name = entry->d_name;
      if (name == "." || name == "..") continue;
      const std::string below = relative.empty() ? name : relative + "/" + name;
      struct stat st {};
      // Counted before lstat, so an entry that vanishes in between still marks the stamp.
      ++stamp.entries;
      hash.Add(below);
      if (::lstat((path + "/" + below).c_str(), &st) != 0) {
        hash.AddValue(errno);
        continue;
      }
      hash.AddValue(st.st_mode);
      hash.AddValue(st.st_size);
      hash.AddValue(st.st_mtim.tv_sec);
      hash.AddValue(st.st_mtim.tv_nsec);
      // The change time shows what leaves size and modification time alone, such as a chmod.
      hash.AddValue(st.st_ctim.tv_sec);
      hash.AddValue(st.st_ctim.tv_nsec);
      // lstat reports a link as a link, so a link to a folder is not entered and cannot make the
      // walk loop.
      if (S_ISDIR(st.st_mode)) folders.push_back(below);
      if (S_ISREG(st.st_mode)) {
        ++stamp.files;
        stamp.bytes += static_cast<uint64_t>(st.st_size);
      }
    }
    ::closedir(dir);
  }
  stamp.hash = hash.Value();
  return stamp;
}

}  // namespace tavonet::hotfolder
