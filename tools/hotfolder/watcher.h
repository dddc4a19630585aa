// SPDX-License-Identifier: GPL-2.0-or-later
// A hot folder at work: the intake and its one loop. The intake resumes what the journals in
// .work/ hold (a job no watcher looked at since the last one's heartbeat for longer than a few
// seconds counts as followed across an outage), takes each image that becomes ready (moves it into .work/, starts its journal),
// keeps final images that could not leave .work/ and tries them again, and lets a same-name image
// wait behind one still in .work/. Every image that is not final goes to the dispatcher (one
// server or a fleet), which hands back how its run ended. The command builds it from its
// options, a dispatcher and an output.
#ifndef TAVONET_TOOLS_HOTFOLDER_WATCHER_H
#define TAVONET_TOOLS_HOTFOLDER_WATCHER_H

#include <functional>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "dispatcher.h"
#include "events.h"
#include "journal.h"
#include "mover.h"
#include "settings.h"
#include "settler.h"
#include "watched_folder.h"

namespace tavonet::hotfolder {

class Watcher {
 public:
  // What the loop calls besides its own work; each may be empty.
  struct Hooks {
    std::function<void()> ready;  // once, when the journals have been resumed
    std::function<void()> tick;   // every turn of the loop (about 20 a second)
    std::function<void(const JournalEntry&)> taken;  // an image was taken into .work/
    std::function<void(const JournalEntry&, RunEnd)> ended;  // a run's end (final, held, stopped)
  };

  // folder: locked and watched already. None of the references is owned.
  Watcher(const Settings& settings, WatchedFolder& folder, Dispatcher& dispatcher, Events& events);

  // Resumes every image .work/ holds, then takes images until a stop; returns once no run is
  // under way. Throws FolderGone when the folder goes away (the dispatcher halted first).
  void Run(const Hooks& hooks = {});

  // Finishes what an earlier run left in .work/.
  void Recover();
  // Takes an image that became ready in the folder (moves it into .work/, starts its journal).
  void Take(const std::string& name);
  // The settings of images taken from now on (copies, label rule): a reload.
  void SetSettings(const Settings& settings) { settings_ = settings; }

 private:
  // Hands an entry that is not final to the dispatcher; settles a final one here.
  void Hand(JournalEntry& entry);
  // What follows a run's end: a held image is kept for RetryHeld, a final one lets a same-name
  // image waiting behind it be taken, a stop stops.
  void AfterRun(JournalEntry& entry, RunEnd end);
  void RetryHeld();
  // A resumed job that no watcher looked at for longer than the interval plus blindAfter
  // (unlooked: seconds since the last watcher's heartbeat; nullopt for another boot or none,
  // which unknown words for the event) counts as followed across an outage.
  void NoteTimeUnlooked(JournalEntry& entry, const std::optional<double>& unlooked,
                        const std::string& unknown);
  bool Stopping() const { return stopping_ || folder_.StopRequested(); }

  Settings settings_;
  WatchedFolder& folder_;
  Dispatcher& dispatcher_;
  Events& events_;
  Journal journal_;
  Mover mover_;
  Settler settler_;
  const Hooks* hooks_ = nullptr;
  bool stopping_ = false;
  std::vector<JournalEntry> held_;    // final images that could not leave .work/
  std::set<std::string> waiting_;     // same-name images waiting behind one in .work/
};

}  // namespace tavonet::hotfolder

#endif  // TAVONET_TOOLS_HOTFOLDER_WATCHER_H
