// SPDX-License-Identifier: GPL-2.0-or-later
// State names of the journal.
#include "image_state.h"


namespace tavonet::hotfolder {
namespace {

// Pairs a state with its journal name; kStates is searched in both directions, by StateName when
// writing and by StateFromName when reading. A state without a row would be written as "?", which
// StateFromName rejects, so JournalEntry::FromJson could not load that journal again.
struct StateRow {
  ImageState state;
  const char* name;
};
constexpr StateRow kStates[] = {
    {ImageState::kTaken, "taken"},
    {ImageState::kUploading, "uploading"},
    {ImageState::kSentAwaitingAnswer, "sent-awaiting-answer"},
    {ImageState::kAccepted, "accepted"},
    {ImageState::kLabelSent, "label-sent"},
    {ImageState::kFollowing, "following"},
    {ImageState::kDone, "done"},
    {ImageState::kFailed, "failed"},
    {ImageState::kUncertain, "uncertain"},
};

}  // namespace

const char* StateName(ImageState state) {
  for (const StateRow& row : kStates) {
    if (row.state == state) return row.name;
  }
  return "?";
}

std::optional<ImageState> StateFromName(const std::string& name) {
  for (const StateRow& row : kStates) {
    if (name == row.name) return row.state;
  }
  return std::nullopt;
}

bool IsFinal(ImageState state) {
  return state == ImageState::kDone || state == ImageState::kFailed ||
         state == ImageState::kUncertain;
}

bool MayHoldJob(ImageState state) {
  switch (state) {
    case ImageState::kSentAwaitingAnswer:
    case ImageState::kAccepted:
    case ImageState::kLabelSent:
    case ImageState::kFollowing:
      return true;
    // kUploading ends up here, and so would a newly added state: list it above if the server may
    // hold a job in it.
    default:
      return false;
  }
}

}  // namespace tavonet::hotfolder
