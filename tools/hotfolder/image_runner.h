// SPDX-License-Identifier: GPL-2.0-or-later
// The state machine of one image: from the state its journal holds to done, failed or
// uncertain, through the server seam, writing the journal before each step that the server
// could see (so that a restart at any moment resumes without a second disc):
//   taken -> uploading -> sent-awaiting-answer -> accepted -> [label-sent] -> following -> done
// with failed for a permanent refusal or a job the server reported failed, and uncertain where
// the server may hold a job the watcher cannot account for: the answer to a complete upload
// lost (unless --resend-uncertain), a job followed across a time its server could not be
// reached or the watcher did not look at it (stopped, suspended), a job whose status went back
// to an earlier one, or a server that stopped reporting the job. Temporary failures wait (RetryPolicy) and try the same step again.
// A folder runs the same path once per disc (FolderDiscs): its disc under way is made from the
// folder as it is uploaded, and a run ends with each disc (kDiscDone while another follows).
#ifndef TAVONET_TOOLS_HOTFOLDER_IMAGE_RUNNER_H
#define TAVONET_TOOLS_HOTFOLDER_IMAGE_RUNNER_H

#include <functional>
#include <memory>
#include <string>

#include "burn_server.h"
#include "discimage/folder_plan.h"
#include "events.h"
#include "folder_discs.h"
#include "journal.h"
#include "mover.h"
#include "retry_policy.h"
#include "settings.h"
#include "settler.h"
#include "watched_folder.h"

namespace tavonet::hotfolder {

// How a run of the state machine ended.
enum class RunEnd {
  kFinal,    // done, failed or uncertain, and moved to its folder
  kHeld,     // final, but it (or its receipt) could not be moved: it stays in .work/, said so
  kStopped,  // a stop signal came: the journal holds where a restart goes on
  kHandedBack,  // with Settings::handBackUnsent: a temporary failure met the image while
                // CustodyAfterLoss gave it to any server (no job there): it may go elsewhere
  kDiscDone,    // a folder's disc was done and the next one is under way, taken: it goes to a
                // server as an image does
};

class ImageRunner {
 public:
  // None of the references is owned; all outlive the runner.
  ImageRunner(const Settings& settings, BurnServer& server, const Journal& journal,
              const Mover& mover, Events& events, Pause& pause);

  // Advances entry (its image in .work/) to a final state, or until a stop. entry is updated as
  // its journal is. unlookedSince: the boot-clock time (Pause::BootSeconds) since which no one
  // looked at entry's accepted job (it waited for this run), counted up to the run's start as a
  // span between two status queries an interval apart is; -1 for none.
  RunEnd Run(JournalEntry& entry, double unlookedSince = -1);
  // Finishes the moves of a final entry (a restart, or a retry of a held one); sayHeld: whether
  // a failure is said (once per image is enough). kFinal or kHeld.
  RunEnd Settle(JournalEntry& entry, bool sayHeld = true);
  // Called with the entry at each journal write of a run (state, job id, statuses), on the
  // runner's thread; none by default.
  using Observer = std::function<void(const JournalEntry&)>;
  void SetObserver(Observer observer) { observer_ = std::move(observer); }

 private:
  enum class Step { kNext, kRetry, kStop, kEnd };

  // Plans a folder's discs (PlanDiscs); the first time also says so and checks every disc's
  // label. False with *why.
  bool Plan(JournalEntry& entry, std::string* why);
  Step Upload(JournalEntry& entry, Answer* answer);
  Step SendLabel(JournalEntry& entry, Answer* answer);
  Step Follow(JournalEntry& entry, Answer* answer);
  // Enters state (journal written); a failed write is said, and the state kept in memory.
  void Enter(JournalEntry& entry, ImageState state);
  void Save(JournalEntry& entry);
  // Sets a final state with its reason (Settle then writes and moves it).
  void Conclude(JournalEntry& entry, ImageState state, const std::string& reason,
                const nlohmann::json& codes);

  const Settings& settings_;
  BurnServer& server_;
  const Journal& journal_;
  const Mover& mover_;
  Events& events_;
  Pause& pause_;
  Settler settler_;
  Observer observer_;
  std::unique_ptr<discimage::FolderPlan> plan_;  // the folder's plan while its disc goes up
  std::string Who(const JournalEntry& entry) const { return ItemWords(events_, entry); }
  // Notes a status query made over [start, end] (boot-clock seconds): a span since the previous
  // one longer than the wait chosen between them, plus Settings::blindAfter, counts as an outage.
  void NoteLook(JournalEntry& entry, double start, double end);
  // Notes unseen seconds in which no one looked at the job: beyond wait (the one chosen) plus
  // Settings::blindAfter it counts as an outage, said once with why.
  void NoteUnseen(JournalEntry& entry, double unseen, double wait, const std::string& why);

  int gaps_ = 0;  // status answers in a row without this job's status
  double lastLookStart_ = -1;  // boot-clock start of the previous status query of this run
  double plannedWait_ = 0;     // the wait chosen after it (the interval, or a retry's)
};

}  // namespace tavonet::hotfolder

#endif  // TAVONET_TOOLS_HOTFOLDER_IMAGE_RUNNER_H
