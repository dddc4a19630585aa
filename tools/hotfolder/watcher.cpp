// SPDX-License-Identifier: GPL-2.0-or-later
// Recovery from the journals, taking images, and the loop of the hot folder.
#include "watcher.h"

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <thread>

#include "folder_discs.h"
#include "folder_io.h"
#include "folder_layout.h"
#include "heartbeat.h"
#include "image_reader.h"
#include "name_text.h"
#include "tree_stamp.h"

namespace tavonet::hotfolder {
namespace {

using nlohmann::json;

bool IsRegular(const std::string& path) {
  struct stat st {};
  return ::lstat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

bool IsFolder(const std::string& path) {
  struct stat st {};
  return ::lstat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

}  // namespace

Watcher::Watcher(const Settings& settings, WatchedFolder& folder, Dispatcher& dispatcher,
                 Events& events)
    : settings_(settings), folder_(folder), dispatcher_(dispatcher), events_(events),
      journal_(folder.Dir() + "/" + kWorkFolder), mover_(folder.Dir()),
      settler_(journal_, mover_, events) {}

void Watcher::Run(const Hooks& hooks) {
  hooks_ = &hooks;
  using Clock = std::chrono::steady_clock;
  const auto heldEvery = std::chrono::duration_cast<Clock::duration>(
      std::chrono::duration<double>(settings_.heldRetry));
  Clock::time_point lastHeld = Clock::now(), lastBeat = Clock::now();
  const std::string work = folder_.Dir() + "/" + kWorkFolder;
  try {
    Recover();
    if (hooks.ready) hooks.ready();
    for (;;) {
      if (Clock::now() - lastBeat >= std::chrono::seconds(1)) {
        lastBeat = Clock::now();
        WriteHeartbeat(work);
      }
      std::vector<Finished> finished = dispatcher_.Collect();
      for (Finished& f : finished) AfterRun(f.entry, f.end);
      if (!held_.empty() && Clock::now() - lastHeld >= heldEvery) {
        lastHeld = Clock::now();
        RetryHeld();
      }
      if (hooks.tick) hooks.tick();
      if (Stopping()) {
        // Nothing new starts; the runs under way end as a stop has them end.
        if (dispatcher_.Idle() && finished.empty()) break;
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
        continue;
      }
      if (!finished.empty()) continue;
      const std::optional<std::string> next = folder_.Next(0.05);
      if (next) Take(*next);
    }
  } catch (...) {
    dispatcher_.Halt();
    hooks_ = nullptr;
    throw;
  }
  hooks_ = nullptr;
}

void Watcher::Hand(JournalEntry& entry) {
  if (!IsFinal(entry.state)) {
    dispatcher_.Submit(entry);
    return;
  }
  switch (settler_.Settle(entry)) {
    case SettleEnd::kNextDisc: dispatcher_.Submit(entry); break;
    case SettleEnd::kMoved: AfterRun(entry, RunEnd::kFinal); break;
    case SettleEnd::kHeld: AfterRun(entry, RunEnd::kHeld); break;
  }
}

void Watcher::AfterRun(JournalEntry& entry, RunEnd end) {
  if (hooks_ != nullptr && hooks_->ended) hooks_->ended(entry, end);
  if (end == RunEnd::kStopped) {
    stopping_ = true;
  } else if (end == RunEnd::kDiscDone) {
    dispatcher_.Submit(entry);  // the folder's next disc, as an image taken when it was
  } else if (end == RunEnd::kHeld) {
    held_.push_back(entry);  // as it is in memory: its journal may be the part that failed
  } else if (waiting_.erase(entry.image) != 0) {
    folder_.Requeue(entry.image);  // the same name waited behind it
  }
}

void Watcher::RetryHeld() {
  std::vector<JournalEntry> held;
  held.swap(held_);
  for (JournalEntry& entry : held) {
    if (settler_.Settle(entry, false) == SettleEnd::kHeld) {
      held_.push_back(std::move(entry));
    } else {
      AfterRun(entry, RunEnd::kFinal);
    }
  }
}

void Watcher::Take(const std::string& name) {
  const std::string from = folder_.Dir() + "/" + name;
  if (Exists(mover_.WorkPath(name)) || Exists(journal_.PathOf(name))) {
    if (waiting_.insert(name).second) {
      events_.Warn("waiting", events_.P(name) + ": an item of the same name is still in .work/; "
                              "it is taken once that one has left",
                   {{"image", NameText(name)}});
    }
    return;
  }
  JournalEntry entry;
  entry.image = name;
  entry.server = settings_.server;
  entry.user = settings_.user;
  entry.copies = settings_.copies;
  entry.takenAt = UtcNow();
  entry.stateAt = entry.takenAt;
  entry.state = ImageState::kTaken;
  const bool isFolder = IsFolder(from);
  TreeStamp tree;
  if (isFolder) {
    // A data-disc job: divided into discs by the capacity and dated by the date in force now.
    tree = StampTree(from);
    entry.takenBytes = tree.bytes;
    entry.folder.emplace();
    entry.folder->medium = settings_.medium;
    entry.folder->discBytes = settings_.discBytes;
    entry.folder->date = settings_.imageDate;
  } else {
    FileStamp stamp;
    if (!StampOf(from, &stamp)) return;  // gone before it could be taken
    entry.takenBytes = stamp.bytes;
    entry.takenMtimeNs = stamp.mtimeNs;
  }
  std::string labelBeside;
  if (settings_.labelRule.kind == LabelRule::kBeside) {
    labelBeside = FindLabelBeside(folder_.Dir(), name, isFolder);
    if (!labelBeside.empty()) {
      entry.label.emplace();
      entry.label->file = labelBeside;
      entry.label->source = "beside";
    }
  } else if (settings_.labelRule.kind == LabelRule::kPath) {
    entry.label.emplace();
    entry.label->file = LabelPathFor(settings_.labelRule, folder_.Dir(), name, isFolder);
    entry.label->source = "--label-from";
  }

  // The journal first: a crash before the move leaves a journal whose image is still in DIR,
  // which Recover drops; never an image in .work/ that no journal speaks for.
  std::string why;
  if (!journal_.Write(entry, &why)) {
    events_.Warn("skipped", events_.P(name) + ": " + events_.P(why) + "; left where it is",
                 {{"image", NameText(name)}});
    return;
  }
  int error = MoveNoReplace(from, mover_.WorkPath(name));
  if (error != 0) {
    journal_.Remove(name);
    if (error != ENOENT) {
      events_.Warn("skipped", events_.P(name) + ": cannot move it into .work/: " +
                                  std::strerror(error) + "; left where it is",
                   {{"image", NameText(name)}});
    }
    return;
  }
  if (!labelBeside.empty()) {
    error = MoveNoReplace(folder_.Dir() + "/" + labelBeside, mover_.WorkPath(labelBeside));
    if (error != 0 && !Exists(mover_.WorkPath(labelBeside))) {
      events_.Warn("label", events_.P(name) + ": cannot move its label " + events_.P(labelBeside) +
                                " into .work/: " + std::strerror(error) + "; it goes without one",
                   {{"image", NameText(name)}});
      entry.label.reset();
      journal_.Write(entry, nullptr);
    }
  }
  SyncFolder(folder_.Dir() + "/" + kWorkFolder);
  SyncFolder(folder_.Dir());

  std::string line = ItemWords(events_, entry) + ": taken (";
  if (isFolder) line += "a folder of " + std::to_string(tree.files) + " file(s), ";
  line += std::to_string(entry.takenBytes) + " bytes";
  if (entry.label) line += ", label " + events_.P(entry.label->file);
  json fields = {{"image", NameText(name)}, {"bytes", entry.takenBytes},
                 {"label", entry.label ? json(NameText(entry.label->file)) : json()}};
  if (isFolder) {
    fields["kind"] = "folder";
    fields["files"] = tree.files;
  }
  events_.Say("taken", line + ")", fields);
  if (hooks_ != nullptr && hooks_->taken) hooks_->taken(entry);
  Hand(entry);
}

void Watcher::NoteTimeUnlooked(JournalEntry& entry, const std::optional<double>& unlooked,
                               const std::string& unknown) {
  if (entry.jobId < 0 || !MayHoldJob(entry.state)) return;
  const double allowed = settings_.interval + settings_.blindAfter;
  if (unlooked && *unlooked <= allowed) return;
  // Since the last watcher's last sign of life (or across a reboot) no one looked at the job;
  // how long is known only from a heartbeat of this boot.
  entry.outageWhileFollowing = true;
  if (!unlooked) {
    entry.unobservedSeconds = std::nullopt;
  } else if (entry.unobservedSeconds) {
    entry.unobservedSeconds = std::max(*entry.unobservedSeconds, *unlooked);
  }
  journal_.Write(entry, nullptr);
  const std::string how = unlooked ? "for " + std::to_string(static_cast<long>(*unlooked)) +
                                         " s (no watcher was running)"
                                   : unknown;
  events_.Warn("unobserved",
               ItemWords(events_, entry) + ": job " + std::to_string(entry.jobId) +
                   " was not looked at " + how + "; it is followed to its end, but ends uncertain",
               ItemFields(entry, {{"job_id", entry.jobId},
                                  {"seconds", unlooked ? json(*unlooked) : json()}}));
}

void Watcher::Recover() {
  const std::string work = folder_.Dir() + "/" + kWorkFolder;
  const std::optional<Heartbeat> beat = ReadHeartbeat(work);
  const std::optional<double> unlooked = SecondsSince(beat);
  const bool rebooted = beat && !beat->bootId.empty() && beat->bootId != BootId();
  const std::string unknown =
      rebooted ? "since before the machine last started (no watcher was running)"
               : "for a time that cannot be known (the last watcher left no heartbeat)";
  WriteHeartbeat(work);
  std::vector<std::string> unreadable;
  std::vector<JournalEntry> entries = journal_.ReadAll(&unreadable);
  for (const std::string& file : unreadable) {
    events_.Warn("unreadable", ".work/" + events_.P(file) +
                                   " cannot be read as a journal; it and the image it belongs to "
                                   "are left in .work/ for a person to look at",
                 {{"file", file}});
  }
  std::vector<std::string> claimed;  // files in .work/ that a journal speaks for
  for (JournalEntry& entry : entries) {
    if (Stopping()) return;
    claimed.push_back(entry.image);
    if (entry.label && entry.label->source == "beside") claimed.push_back(entry.label->file);
    const std::string inWorkPath = mover_.WorkPath(entry.image);
    const bool inWork = entry.folder ? IsFolder(inWorkPath) : IsRegular(inWorkPath);
    if (!IsFinal(entry.state) && !inWork) {
      // Stopped before the move: it is taken again (a folder only before its first disc).
      if (entry.state == ImageState::kTaken && Exists(folder_.Dir() + "/" + entry.image) &&
          (!entry.folder || entry.folder->disc <= 1)) {
        journal_.Remove(entry.image);
        continue;
      }
      if (!MayHoldJob(entry.state)) {
        entry.state = ImageState::kFailed;
        entry.reason = std::string(entry.folder ? "the folder" : "the image") +
                       " was missing from .work/ after a restart";
        entry.endedAt = UtcNow();
        Hand(entry);
        continue;
      }
    }
    // A label still beside the image in DIR (stopped between the two moves) joins it.
    if (entry.label && entry.label->source == "beside" && !Exists(mover_.WorkPath(entry.label->file)) &&
        Exists(folder_.Dir() + "/" + entry.label->file)) {
      MoveNoReplace(folder_.Dir() + "/" + entry.label->file, mover_.WorkPath(entry.label->file));
    }
    NoteTimeUnlooked(entry, unlooked, unknown);
    if (!IsFinal(entry.state)) {
      std::string how = "resumed (";
      if (entry.jobId >= 0) how += "job " + std::to_string(entry.jobId) + ", ";
      events_.Say("resumed", ItemWords(events_, entry) + ": " + how + StateName(entry.state) + ")",
                  ItemFields(entry, {{"state", StateName(entry.state)},
                                     {"job_id", entry.jobId >= 0 ? json(entry.jobId) : json()}}));
    }
    Hand(entry);
  }
  if (Stopping() || !unreadable.empty()) return;
  // Bitmaps drawn for items that have left (a stop between an item's last move and their
  // removal): their journal, named by the same hash, is gone.
  for (const std::string& name : NamesIn(work)) {
    const std::string journal = JournalNameOfRenderedLabel(name);
    if (!journal.empty() && !Exists(work + "/" + journal)) ::unlink((work + "/" + name).c_str());
  }
  // What no journal speaks for: labels go back to DIR; an image or a folder cannot be known
  // unsent, so it goes to uncertain/ with a receipt saying so.
  for (const std::string& name : NamesIn(work)) {
    if (name[0] == '.' || std::find(claimed.begin(), claimed.end(), name) != claimed.end()) continue;
    const bool isFolder = IsFolder(work + "/" + name);
    if (!isFolder && !IsRegular(work + "/" + name)) continue;
    if (IsLabelName(name)) {
      MoveNoReplace(work + "/" + name, folder_.Dir() + "/" + name);
      continue;
    }
    JournalEntry entry;
    entry.image = name;
    entry.server = settings_.server;
    entry.user = settings_.user;
    entry.takenAt = UtcNow();
    entry.endedAt = entry.takenAt;
    entry.state = ImageState::kUncertain;
    entry.reason = "found in .work/ without a journal: whether it was sent cannot be known";
    if (isFolder) {
      entry.folder.emplace();
      entry.folder->ended = true;
    }
    Hand(entry);
  }
}

}  // namespace tavonet::hotfolder
