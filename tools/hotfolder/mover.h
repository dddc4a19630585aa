// SPDX-License-Identifier: GPL-2.0-or-later
// Moves of the hot folder: into .work/ and out to a final folder, never replacing a file, each
// followed by a sync of the folders it changed.
#ifndef TAVONET_TOOLS_HOTFOLDER_MOVER_H
#define TAVONET_TOOLS_HOTFOLDER_MOVER_H

#include <cstddef>
#include <string>

#include "journal.h"

namespace tavonet::hotfolder {

// Renames from to `to` unless `to` exists. 0, or the errno of the failure (EEXIST when taken).
int MoveNoReplace(const std::string& from, const std::string& to);
bool Exists(const std::string& path);

class Mover {
 public:
  // dir: the hot folder.
  explicit Mover(std::string dir);

  // The place in folder ("done", ...) for entry: the first n (1, 2, ...) for which neither the
  // (numbered, fitted) image, its receipt nor its label is there.
  FinalPlace ChooseFinal(const JournalEntry& entry, const std::string& folder) const;
  // Moves the image, then its label, then (last) the journal as the receipt, to entry.final;
  // what is no longer in .work/ (moved already, or missing) is skipped, so a restart finishes the
  // same moves. False with *why when a move or sync failed (the rest then stays in .work/, where
  // a restart finds it).
  bool MoveToFinal(const JournalEntry& entry, std::string* why) const;

  std::string WorkPath(const std::string& name) const;
  const std::string& Dir() const { return dir_; }

 private:
  std::string dir_;
};

}  // namespace tavonet::hotfolder

#endif  // TAVONET_TOOLS_HOTFOLDER_MOVER_H
