// A hot folder at work: resumes what the journals in .work/ hold, then takes each image that
// becomes ready, one at a time, and runs it through the state machine. The command builds it
// from its options, a server seam and an output.
#ifndef TAVONET_TOOLS_HOTFOLDER_WATCHER_H
#define TAVONET_TOOLS_HOTFOLDER_WATCHER_H

#include <set>
#include <string>
#include <vector>

#include "burn_server.h"
#include "events.h"
#include "image_runner.h"
#include "journal.h"
#include "mover.h"
#include "settings.h"
#include "watched_folder.h"

namespace tavonet::hotfolder {

class Watcher {
 public:
  // folder: locked and watched already. None of the references is owned.
  Watcher(const Settings& settings, WatchedFolder& folder, BurnServer& server, Events& events);
  virtual ~Watcher() = default;

  // Resumes every image .work/ holds (by its journal state), then takes images until a stop.
  // Throws FolderGone when the folder goes away.
  void Run();

  // Finishes what an earlier run left in .work/.
  void Recover();
  // Takes an image that became ready in the folder (moves it into .work/, starts its journal).
  void Take(const std::string& name);

 protected:
  // Runs an entry that Take or Recover made ready through the state machine, then AfterRun. A
  // fleet overrides it to hand the entry to one of its servers.
  virtual void RunEntry(JournalEntry& entry);
  // What follows a run's end: a held image is kept for RetryHeld, a final one lets a same-name
  // image waiting behind it be taken, a stop stops.
  void AfterRun(JournalEntry& entry, RunEnd end);
  void RetryHeld();

  const Settings& settings_;
  WatchedFolder& folder_;
  BurnServer& server_;
  Events& events_;
  Journal journal_;
  Mover mover_;
  ImageRunner runner_;
  bool stopping_ = false;
  std::vector<JournalEntry> held_;    // final images that could not leave .work/
  std::set<std::string> waiting_;     // same-name images waiting behind one in .work/
};

}  // namespace tavonet::hotfolder

#endif  // TAVONET_TOOLS_HOTFOLDER_WATCHER_H
