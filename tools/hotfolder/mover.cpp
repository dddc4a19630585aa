// SPDX-License-Identifier: GPL-2.0-or-later
// Moves into and out of .work/ that never replace a file.
#include "mover.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>

#include "folder_io.h"
#include "folder_layout.h"

namespace tavonet::hotfolder {

int MoveNoReplace(const std::string& from, const std::string& to) {
  if (::renameat2(AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), RENAME_NOREPLACE) == 0) return 0;
  if (errno != EINVAL && errno != ENOSYS) return errno;
  // A file system without RENAME_NOREPLACE: a hard link fails on an existing name.
  if (::link(from.c_str(), to.c_str()) == 0) {
    ::unlink(from.c_str());
    return 0;
  }
  if (errno == EEXIST) return EEXIST;
  if (Exists(to)) return EEXIST;
  return ::rename(from.c_str(), to.c_str()) == 0 ? 0 : errno;
}

bool Exists(const std::string& path) {
  struct stat st {};
  return ::lstat(path.c_str(), &st) == 0;
}

Mover::Mover(std::string dir) : dir_(std::move(dir)) {}

std::string Mover::WorkPath(const std::string& name) const {
  return dir_ + "/" + kWorkFolder + "/" + name;
}

namespace {
// The label that lives in .work/ beside the image ("" for none or one of --label-from).
std::string LabelInWork(const JournalEntry& entry) {
  if (!entry.label || entry.label->source != "beside") return "";
  return entry.label->file;
}
}  // namespace

FinalPlace Mover::ChooseFinal(const JournalEntry& entry, const std::string& folder) const {
  const std::string label = LabelInWork(entry);
  const std::string base = dir_ + "/" + folder + "/";
  for (int n = 1;; ++n) {
    const std::string image =
        FitName(n == 1 ? entry.image : NumberedName(entry.image, n, entry.folder.has_value()));
    const std::string labelName =
        label.empty() ? "" : FitName(n == 1 ? label : NumberedName(label, n));
    const std::string receipt = ReceiptNameOf(image);
    if (Exists(base + image) || Exists(base + receipt) ||
        (!labelName.empty() && Exists(base + labelName))) {
      continue;
    }
    return FinalPlace{folder, image, receipt, labelName};
  }
}

bool Mover::MoveToFinal(const JournalEntry& entry, std::string* why) const {
  if (!entry.final) {
    *why = "no final place was chosen";
    return false;
  }
  const FinalPlace& place = *entry.final;
  const std::string folder = dir_ + "/" + place.folder;
  struct Move {
    std::string from, to;
  };
  std::vector<Move> moves = {{entry.image, place.image}};
  if (!place.label.empty()) moves.push_back({LabelInWork(entry), place.label});
  // The journal goes last, as the receipt: while it is in .work/ a restart finishes the others.
  moves.push_back({JournalName(entry.image), place.receipt});
  for (const Move& move : moves) {
    const std::string from = WorkPath(move.from);
    const std::string to = folder + "/" + move.to;
    // Moved by an earlier run, or missing (the receipt then says why): nothing to move.
    if (!Exists(from)) continue;
    const int error = MoveNoReplace(from, to);
    if (error != 0) {
      *why = "cannot move .work/" + move.from + " to " + place.folder + "/" + move.to + ": " +
             std::strerror(error);
      return false;
    }
  }
  int error = SyncFolder(folder);
  if (error == 0) error = SyncFolder(dir_ + "/" + kWorkFolder);
  if (error != 0) {
    *why = "cannot sync " + place.folder + "/: " + std::strerror(error);
    return false;
  }
  return true;
}

}  // namespace tavonet::hotfolder
