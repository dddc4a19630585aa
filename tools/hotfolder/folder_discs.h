// SPDX-License-Identifier: GPL-2.0-or-later
// A folder of the hot folder made into a set of data discs under one journal: its plan (the
// folder in .work/ walked and divided again for each disc's run, and checked against the first
// plan, so that every disc of a set comes from one state of the folder), and what follows the
// end of each disc: the next one, or the folder's own end. The discs go one at a time, each
// through the states an image passes, so that a failed or uncertain disc stops the set before
// more discs are burned.
#ifndef TAVONET_TOOLS_HOTFOLDER_FOLDER_DISCS_H
#define TAVONET_TOOLS_HOTFOLDER_FOLDER_DISCS_H

#include <nlohmann/json.hpp>

#include <memory>
#include <string>

#include "discimage/folder_plan.h"
#include "events.h"
#include "item_label.h"
#include "journal.h"
#include "mover.h"

namespace tavonet::hotfolder {

// Walks and divides the folder of entry (.work/NAME) as entry.folder says (capacity, date).
// The first time it records the plan in entry.folder (its discs, the tree's SHA-256 and the
// walk's notes; disc 1 under way) and sets *first; later it checks that the plan is the one
// recorded. nullptr with *why when the folder cannot be made into discs, or changed since it
// was first planned.
std::unique_ptr<discimage::FolderPlan> PlanDiscs(JournalEntry& entry, const Mover& mover,
                                                 bool* first, std::string* why);

// The facts of disc `disc` of entry's plan, for its label.
ItemFacts DiscFacts(const JournalEntry& entry, int disc);

// What follows the end of a folder's disc.
enum class DiscEnd {
  kNextDisc,    // the disc was done and another follows: it is under way now, taken
  kFolderEnds,  // the folder's outcome is decided (entry.state, reason; folder->ended)
};

// For entry, a folder whose disc under way reached a final state: keeps that disc's record. A
// disc done with more to come makes the next one the disc under way, its run fields as new.
// Otherwise the folder ends: done when every disc was seen done, uncertain when one disc is
// uncertain, failed when one failed (the discs after it are never sent); for a set of more than
// one disc the reason names the disc and what became of the others, and the run fields of the
// entry make room for the folder's (image_bytes: the bytes of the discs sent; label: the artwork,
// sent when every disc's label was).
DiscEnd EndDisc(JournalEntry& entry);

// The item as an event line names it: "disc.iso", a folder "scans/", a disc of a set "scans/
// (disc 2 of 3)".
std::string ItemWords(const Events& events, const JournalEntry& entry);
// fields with "image" (NameText) and, for a disc of a set, "disc" and "discs", for JSON events.
nlohmann::json ItemFields(const JournalEntry& entry,
                          nlohmann::json fields = nlohmann::json::object());

}  // namespace tavonet::hotfolder

#endif  // TAVONET_TOOLS_HOTFOLDER_FOLDER_DISCS_H
