// SPDX-License-Identifier: GPL-2.0-or-later
// A folder's discs: planned, checked against the first plan, and ended one after the other.
#include "folder_discs.h"

#include "discimage/sha256.h"
#include "name_text.h"

namespace tavonet::hotfolder {
namespace {

using nlohmann::json;

// The tree a plan walked, every entry's place, name, type, permissions, size and modification
// time (the folder's own times change as it moves into .work/, and are left out).
std::string TreeSha256(const discimage::FolderTree& tree) {
  discimage::Sha256Digest digest;
  const auto& entries = tree.Entries();
  for (size_t i = 1; i < entries.size(); ++i) {
    const discimage::FolderEntry& e = entries[i];
    const int64_t numbers[] = {e.parent, static_cast<int64_t>(e.kind), e.mode,
                               static_cast<int64_t>(e.size), e.mtimeNs};
    digest.Update(numbers, sizeof numbers);
    digest.Update(e.name.c_str(), e.name.size() + 1);
    digest.Update(e.target.c_str(), e.target.size() + 1);
  }
  return discimage::HexOf(digest.Finish());
}

// Clears the fields of a run, for the next disc or for the folder's own.
void ClearRun(JournalEntry& entry) {
  entry.state = ImageState::kTaken;
  entry.stateAt = UtcNow();
  entry.imageSha256.clear();
  entry.imageBytes = 0;
  entry.manifestSha256.clear();
  if (entry.label) {
    LabelRecord artwork;
    artwork.file = entry.label->file;
    artwork.source = entry.label->source;
    entry.label = artwork;
  }
  entry.uploadAttempts = 0;
  entry.retries = 0;
  entry.lastError.clear();
  entry.upload = json();
  entry.jobId = -1;
  entry.acceptedBy.clear();
  entry.statuses.clear();
  entry.outageWhileFollowing = false;
  entry.unobservedSeconds = 0;
  entry.finalStatus = -1;
  entry.reason.clear();
  entry.resultCodes = json();
  entry.endedAt.clear();
  if (entry.extra.is_object()) entry.extra.erase("label_error");
}

// "disc 3", "discs 1 and 2", "discs 3 to 5" for the discs first to last (from 1).
std::string DiscRange(int first, int last) {
  if (first == last) return "disc " + std::to_string(first);
  return "discs " + std::to_string(first) + (last == first + 1 ? " and " : " to ") +
         std::to_string(last);
}

}  // namespace

std::unique_ptr<discimage::FolderPlan> PlanDiscs(JournalEntry& entry, const Mover& mover,
                                                 bool* first, std::string* why) {
  FolderRecord& record = *entry.folder;
  discimage::ImageOptions options;
  options.date = record.date;
  options.discBytes = record.discBytes;
  auto plan = std::make_unique<discimage::FolderPlan>(mover.WorkPath(entry.image), options);
  if (!plan->Ok()) {
    *why = plan->Error();
    return nullptr;
  }
  std::vector<PlannedDisc> planned;
  for (int disc = 1; disc <= plan->DiscCount(); ++disc) {
    const discimage::DiscFacts& facts = plan->Facts(disc);
    planned.push_back({facts.volumeId, facts.files, facts.fileBytes, facts.imageBytes});
  }
  const std::string tree = TreeSha256(plan->Tree());
  *first = record.planned.empty();
  if (*first) {
    record.planned = planned;
    record.records.assign(planned.size(), json());
    record.treeSha256 = tree;
    record.disc = 1;
    record.notes = json::array();
    for (const discimage::WalkNote& note : plan->Notes()) {
      record.notes.push_back({{"path", NameText(note.path)}, {"note", note.why}});
    }
    return plan;
  }
  if (planned != record.planned || tree != record.treeSha256) {
    *why = "the folder changed in .work/ after it was divided into " +
           std::to_string(record.Discs()) + " disc(s): its discs would no longer make one set";
    return nullptr;
  }
  return plan;
}

ItemFacts DiscFacts(const JournalEntry& entry, int disc) {
  const PlannedDisc& planned = entry.folder->planned.at(static_cast<size_t>(disc - 1));
  ItemFacts item;
  item.bytes = planned.imageBytes;
  item.disc = disc;
  item.discs = entry.folder->Discs();
  item.volumeId = planned.volumeId;
  item.files = planned.files;
  return item;
}

DiscEnd EndDisc(JournalEntry& entry) {
  FolderRecord& folder = *entry.folder;
  const int discs = folder.Discs();
  const int disc = folder.disc;
  if (disc >= 1 && disc <= discs) folder.records[static_cast<size_t>(disc - 1)] = entry.RunJson();
  if (entry.state == ImageState::kDone && disc >= 1 && disc < discs) {
    ++folder.disc;
    ClearRun(entry);
    return DiscEnd::kNextDisc;
  }
  folder.ended = true;
  // A set of one disc (or a folder never divided) reads as an image's receipt does.
  if (discs <= 1) return DiscEnd::kFolderEnds;
  // Discs go one after the other, each once the one before was done: the last one that ran
  // decides, and the discs after it were never sent.
  const ImageState state = entry.state;
  std::string reason;
  if (state != ImageState::kDone) {
    reason = "disc " + std::to_string(disc) + " of " + std::to_string(discs) +
             (state == ImageState::kUncertain ? " is uncertain: " : " failed: ") + entry.reason;
    std::string jobs;
    for (int i = 1; i < disc; ++i) {
      jobs += (i == 1 ? "" : ", ") + std::to_string(folder.records[i - 1].value("job_id", -1));
    }
    if (disc > 1) {
      reason += "; " + DiscRange(1, disc - 1) + (disc > 2 ? " were" : " was") + " burned (job" +
                (disc > 2 ? "s " : " ") + jobs + ")";
    }
    if (disc < discs) {
      reason += std::string(disc > 1 ? "," : ";") + " " + DiscRange(disc + 1, discs) +
                (discs - disc > 1 ? " were" : " was") + " not sent";
    }
  }
  const json codes = entry.resultCodes;
  uint64_t sent = 0;
  bool labelsSent = true;
  for (int i = 0; i < discs; ++i) {
    const json& record = folder.records[static_cast<size_t>(i)];
    if (record.is_object() && record.contains("image_sha256")) sent += folder.planned[i].imageBytes;
    labelsSent = labelsSent && record.is_object() && record["label"].is_object() &&
                 record["label"].value("sent", false);
  }
  ClearRun(entry);
  if (entry.label) entry.label->sent = labelsSent;  // every disc's label went up
  entry.state = state;
  entry.reason = reason;
  entry.resultCodes = codes;
  entry.endedAt = entry.stateAt;
  entry.imageBytes = sent;
  return DiscEnd::kFolderEnds;
}

std::string ItemWords(const Events& events, const JournalEntry& entry) {
  if (!entry.folder) return events.P(entry.image);
  const FolderRecord& folder = *entry.folder;
  std::string words = events.P(entry.image) + "/";
  if (folder.Discs() > 1 && folder.disc >= 1 && !folder.ended) {
    words += " (disc " + std::to_string(folder.disc) + " of " + std::to_string(folder.Discs()) + ")";
  }
  return words;
}

json ItemFields(const JournalEntry& entry, json fields) {
  fields["image"] = NameText(entry.image);
  if (entry.folder && entry.folder->Discs() > 1 && entry.folder->disc >= 1 && !entry.folder->ended) {
    fields["disc"] = entry.folder->disc;
    fields["discs"] = entry.folder->Discs();
  }
  return fields;
}

}  // namespace tavonet::hotfolder
