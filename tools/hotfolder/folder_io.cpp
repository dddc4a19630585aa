// SPDX-License-Identifier: GPL-2.0-or-later
// Listing and syncing folders.
#include "folder_io.h"

#include <dirent.h>
#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>

namespace tavonet::hotfolder {

// Lists a folder by name and flushes a folder to disk, both through plain POSIX calls.
std::vector<std::string> NamesIn(const std::string& dir) {
  std::vector<std::string> names;
  if (DIR* folder = ::opendir(dir.c_str())) {
    while (const dirent* entry = ::readdir(folder)) {
      const std::string name = entry->d_name;
      if (name != "." && name != "..") names.push_back(name);
    }
    ::closedir(folder);
  }
  // readdir gives no fixed order; sorting makes the result repeatable.
  std::sort(names.begin(), names.end());
  return names;
}

int SyncFolder(const std::string& dir) {
  const int fd = ::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return errno;
  // errno is taken here because close may overwrite it before the return.
  const int result = ::fsync(fd) == 0 ? 0 : errno;
  ::close(fd);
  return result;
}

}  // namespace tavonet::hotfolder
