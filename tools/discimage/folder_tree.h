// SPDX-License-Identifier: GPL-2.0-or-later
// A folder read once into the entries its image holds: directories, regular files and symbolic
// links in folder order (each directory's names sorted byte by byte, depth first), with what
// each needs on a disc (size, permissions, times, the content it shares with its hard links).
// What cannot go on a disc is a note (skipped) or the walk's error (refused).
#ifndef TAVONET_TOOLS_DISCIMAGE_FOLDER_TREE_H
#define TAVONET_TOOLS_DISCIMAGE_FOLDER_TREE_H

#include <time.h>

#include <cstdint>
#include <map>
#include <string>
#include <vector>

namespace tavonet::discimage {

enum class EntryKind : uint8_t { kDirectory, kFile, kSymlink };

struct FolderEntry {
  uint32_t parent = 0;  // index of the directory that holds it; the folder itself holds itself
  EntryKind kind = EntryKind::kDirectory;
  uint32_t mode = 0;    // permission bits (07777)
  uint64_t size = 0;    // kFile: bytes
  int64_t mtimeNs = 0;
  int64_t atimeNs = 0;
  int64_t ctimeNs = 0;
  uint64_t device = 0;  // kFile: the file as the walk saw it, checked again when it is read
  uint64_t inode = 0;
  uint32_t content = 0;  // kFile: 1, 2, ... in folder order; hard links share one
  std::string name;      // within its parent ("" for the folder itself)
  std::string target;    // kSymlink: what it points to
};

// A time from stat in nanoseconds since 1970, as entries hold it.
int64_t Nanoseconds(const struct timespec& t);

// Something the walk left out or a reader will see otherwise, for one line to a person.
struct WalkNote {
  std::string path;  // relative to the folder
  std::string why;   // "skipped: a FIFO", "Joliet holds 64 characters: Windows shows it shortened"
};

class FolderTree {
 public:
  // Reads dir (a symbolic link to a folder is followed) and everything below it. Symbolic links
  // are entries of their own unless followLinks, which stores what they point at (a link to
  // nothing or one that leads back into its own folder is then skipped with a note). FIFOs,
  // sockets and devices are skipped with a note: they are never opened. Ok() is false with
  // Error() set ("cannot read /srv/a/b: Permission denied") when dir is not a folder, or a
  // folder or file in it cannot be read or vanishes while it is read.
  FolderTree(const std::string& dir, bool followLinks);

  bool Ok() const { return error_.empty(); }
  const std::string& Error() const { return error_; }
  // The folder's own name (of its real path), for a volume id.
  const std::string& RootName() const { return rootName_; }
  // Entries[0] is the folder itself; every entry comes after its parent.
  const std::vector<FolderEntry>& Entries() const { return entries_; }
  const std::vector<WalkNote>& Notes() const { return notes_; }
  // Distinct contents (the highest FolderEntry::content).
  uint32_t Contents() const { return contents_; }
  bool FollowsLinks() const { return followLinks_; }

  // "a/b/c" of an entry below the folder ("" for the folder itself), and the same below the
  // folder as given (without its trailing slashes).
  std::string PathOf(uint32_t index) const;
  std::string FullPath(uint32_t index) const;

 private:
  void Walk();
  bool Add(uint32_t parent, const std::string& name, const std::string& path,
           std::vector<std::pair<uint64_t, uint64_t>>& ancestors, bool* isDirectory);

  std::string root_;  // the folder as given, without its trailing slashes
  std::string rootName_;
  bool followLinks_;
  std::vector<FolderEntry> entries_;
  std::vector<WalkNote> notes_;
  uint32_t contents_ = 0;
  std::map<std::pair<uint64_t, uint64_t>, uint32_t> links_;  // content of files with hard links
  std::string error_;
};

}  // namespace tavonet::discimage

#endif  // TAVONET_TOOLS_DISCIMAGE_FOLDER_TREE_H
