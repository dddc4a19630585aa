// SPDX-License-Identifier: GPL-2.0-or-later
// The end of an image: its receipt written (the journal as it is), then the image, its label and
// the receipt moved to the final folder of its state. A move that cannot be made keeps the image
// in .work/, said so, for a later try or the next start. The end of a folder's disc is the
// folder's end only when no disc follows it (EndDisc).
#ifndef TAVONET_TOOLS_HOTFOLDER_SETTLER_H
#define TAVONET_TOOLS_HOTFOLDER_SETTLER_H

#include "events.h"
#include "journal.h"
#include "mover.h"

namespace tavonet::hotfolder {

// How the moves of a final image went.
enum class SettleEnd {
  kMoved,  // in its final folder with its receipt; "done", "failed" or "uncertain" was said
  kHeld,   // it (or its receipt) could not be moved: it stays in .work/
  kNextDisc,  // a folder's disc was done and another follows, now under way (journal written;
              // "disc-done" was said): the folder stays in .work/
};

class Settler {
 public:
  // None of the references is owned; all outlive the settler.
  Settler(const Journal& journal, const Mover& mover, Events& events);
  // Finishes the moves of a final entry (the place chosen once, kept in its journal); sayHeld:
  // whether a failure is said (once per image is enough). A folder whose disc under way ended
  // ends that disc first.
  SettleEnd Settle(JournalEntry& entry, bool sayHeld = true) const;

 private:
  const Journal& journal_;
  const Mover& mover_;
  Events& events_;
};

}  // namespace tavonet::hotfolder

#endif  // TAVONET_TOOLS_HOTFOLDER_SETTLER_H
