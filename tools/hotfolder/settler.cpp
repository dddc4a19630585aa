// SPDX-License-Identifier: GPL-2.0-or-later
// Receipts and the moves to the final folders.
#include "settler.h"

#include "folder_layout.h"
#include "folder_discs.h"
#include "item_label.h"
#include "name_text.h"

namespace tavonet::hotfolder {

using nlohmann::json;

// Brings a finished image, or one finished disc of a folder, to its end. Settle first closes the
// disc under way and returns early when another disc follows. Otherwise it fixes a place in the
// final folder, writes the journal, moves the files and tells the outcome through the events. A
// write or a move that fails gives kHeld, and Settle can be called again with the same entry.
Settler::Settler(const Journal& journal, const Mover& mover, Events& events)
    : journal_(journal), mover_(mover), events_(events) {}

SettleEnd Settler::Settle(JournalEntry& entry, bool sayHeld) const {
  if (entry.folder && !entry.folder->ended) {
    RemoveRenderedLabel(mover_, entry);
    // The words, job number and fields are taken before EndDisc, which moves the entry on: the
    // message below names the ended disc from these copies and the next one from
    // entry.folder->disc.
    const std::string disc = ItemWords(events_, entry);
    const int jobId = entry.jobId;
    const json fields = ItemFields(entry, {{"job_id", jobId}});
    if (EndDisc(entry) == DiscEnd::kNextDisc) {
      std::string why;
      // Not written: the restart follows the disc that was done again, and goes on from there.
      if (!journal_.Write(entry, &why)) {
        events_.Warn("journal", disc + ": " + events_.P(why) + "; going on",
                     ItemFields(entry));
      }
      events_.Say("disc-done",
                  disc + ": done (job " + std::to_string(jobId) + "); disc " +
                      std::to_string(entry.folder->disc) + " goes next",
                  fields);
      return SettleEnd::kNextDisc;
    }
  }
  const std::string folder = FinalFolderOf(entry.state);
  const std::string what = entry.state == ImageState::kDone ? "done" : StateName(entry.state);
  // A retry finds the place already set and keeps it. The journal written next records it before
  // the first file moves.
  if (!entry.final) entry.final = mover_.ChooseFinal(entry, folder);
  std::string why;
  // The receipt is the journal as it is now: written before anything moves.
  bool ok = journal_.Write(entry, &why);
  // A failed write skips the move, and why then tells the write's problem.
  if (ok) ok = mover_.MoveToFinal(entry, &why);
  if (!ok) {
    if (!sayHeld) return SettleEnd::kHeld;
    events_.Warn("held",
                 ItemWords(events_, entry) + ": " + what + (entry.reason.empty() ? "" : " (" + events_.P(entry.reason) + ")") +
                     ", but " + events_.P(why) + "; it stays in .work/ and is moved to " + folder +
                     "/ once that can be done (at the latest by the next start)",
                 {{"image", NameText(entry.image)}, {"state", StateName(entry.state)}, {"why", why}});
    return SettleEnd::kHeld;
  }
  RemoveRenderedLabel(mover_, entry);
  const std::string where = entry.final->folder + "/" + entry.final->image;
  // A negative job number means no job, and the event then carries null.
  json fields = ItemFields(entry, {{"moved_to", NameText(where)},
                                   {"job_id", entry.jobId >= 0 ? json(entry.jobId) : json()}});
  if (entry.folder) fields["discs"] = entry.folder->Discs();
  if (entry.state == ImageState::kDone) {
    events_.Say("done", ItemWords(events_, entry) + ": done (" + events_.P(where) + ")", fields);
  } else {
    fields["reason"] = entry.reason;
    fields["codes"] = entry.resultCodes;
    events_.Warn(what, ItemWords(events_, entry) + " " + what + ": " + events_.P(entry.reason) +
                           " (" + events_.P(where) + ")",
                 fields);
  }
  return SettleEnd::kMoved;
}

}  // namespace tavonet::hotfolder
