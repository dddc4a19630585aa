// SPDX-License-Identifier: GPL-2.0-or-later
// The per-image state machine: each step writes the journal before the server could see it.
#include "image_runner.h"

#include <chrono>
#include <cstdio>
#include <memory>
#include <thread>

#include "custody.h"
#include "folder_layout.h"
#include "image_reader.h"
#include "folder_discs.h"
#include "item_label.h"
#include "label/job_label.h"
#include "upload_source.h"
#include "job_status.h"
#include "name_text.h"

namespace tavonet::hotfolder {
namespace {

using nlohmann::json;

// One piece of an upload, one HTTP chunk.
constexpr size_t kPieceSize = 64 * 1024;

std::string Seconds(double seconds) {
  char text[32];
  std::snprintf(text, sizeof text, "%.1f", seconds);
  return text;
}

std::string Job(int id) { return "job " + std::to_string(id); }

std::string Rate(double bytesPerSecond) {
  char text[32];
  if (bytesPerSecond >= 1024.0 * 1024.0) {
    std::snprintf(text, sizeof text, "%.1f MiB/s", bytesPerSecond / (1024.0 * 1024.0));
  } else {
    std::snprintf(text, sizeof text, "%.1f KiB/s", bytesPerSecond / 1024.0);
  }
  return text;
}

}  // namespace

ImageRunner::ImageRunner(const Settings& settings, BurnServer& server, const Journal& journal,
                         const Mover& mover, Events& events, Pause& pause)
    : settings_(settings), server_(server), journal_(journal), mover_(mover), events_(events),
      pause_(pause), settler_(journal, mover, events) {}

void ImageRunner::Save(JournalEntry& entry) {
  if (observer_) observer_(entry);
  std::string why;
  if (journal_.Write(entry, &why)) return;
  events_.Warn("journal", Who(entry) + ": " + events_.P(why) +
                              "; going on, a restart resumes from its last record",
               ItemFields(entry));
}

void ImageRunner::Enter(JournalEntry& entry, ImageState state) {
  entry.state = state;
  entry.stateAt = UtcNow();
  Save(entry);
}

RunEnd ImageRunner::Run(JournalEntry& entry, double unlookedSince) {
  RetryPolicy retry(settings_.retryFirst, settings_.retryMax);
  int challenges = 0;
  server_.RunBegins(entry.jobId);
  gaps_ = 0;
  lastLookStart_ = -1;
  // A job that waited for this run went unlooked at as between two queries an interval apart.
  if (unlookedSince >= 0) {
    NoteUnseen(entry, pause_.BootSeconds() - unlookedSince, settings_.interval,
               "it waited for a free worker of its server");
  }
  for (;;) {
    if (IsFinal(entry.state)) return Settle(entry);
    Answer answer;
    Step step = Step::kNext;
    switch (entry.state) {
      case ImageState::kTaken:
      case ImageState::kUploading:
        // Not every byte went out: the server holds no job, the upload is made (again).
        step = Upload(entry, &answer);
        break;
      case ImageState::kSentAwaitingAnswer:
        // Every byte went out and the answer was never read (a stop or a crash in between).
        if (!settings_.resendUncertain) {
          Conclude(entry, ImageState::kUncertain,
                   "every byte was sent, but the server's answer was never read; the server "
                   "may hold a job for it, so it is not sent again (--resend-uncertain sends it)",
                   {{"outcome", OutcomeName(Outcome::kNoAnswerAfterBody)}});
          return Settle(entry);
        }
        events_.Warn("resend", Who(entry) +
                                   ": its answer was lost after every byte was sent; sending it "
                                   "again as --resend-uncertain asks (the server may burn it twice)",
                     ItemFields(entry));
        Enter(entry, ImageState::kTaken);
        continue;
      case ImageState::kAccepted:
        if (entry.label && !entry.label->sent && !entry.extra.contains("label_error")) {
          step = SendLabel(entry, &answer);
        } else {
          Enter(entry, ImageState::kFollowing);
          if (pause_.StopRequested()) {
            events_.Say("stopping",
                        Who(entry) + ": stopping after the upload; the next start "
                        "follows " + Job(entry.jobId),
                        ItemFields(entry, {{"job_id", entry.jobId}}));
            server_.Disconnect();
            return RunEnd::kStopped;
          }
          continue;
        }
        break;
      case ImageState::kLabelSent:
        Enter(entry, ImageState::kFollowing);
        continue;
      case ImageState::kFollowing:
        step = Follow(entry, &answer);
        break;
      default:
        return Settle(entry);
    }
    if (step == Step::kStop) {
      server_.Disconnect();
      return RunEnd::kStopped;
    }
    if (step == Step::kEnd) return Settle(entry);
    if (step == Step::kNext) {
      retry.Reset();
      challenges = 0;
      continue;
    }
    // A failed step: what its outcome means.
    const Verdict verdict = Classify(answer.outcome);
    if (verdict == Verdict::kSendAgain && ++challenges <= 1) continue;
    if (verdict == Verdict::kFail) {
      // After the server accepted the job, a refusal cannot unmake it.
      const bool accepted = entry.jobId >= 0;
      Conclude(entry, accepted ? ImageState::kUncertain : ImageState::kFailed,
               accepted ? answer.why + "; " + Job(entry.jobId) +
                              " was accepted, and can no longer be followed"
                        : answer.why,
               answer.codes);
      return Settle(entry);
    }
    if (verdict == Verdict::kUncertain) {
      Conclude(entry, ImageState::kUncertain, answer.why, answer.codes);
      return Settle(entry);
    }
    // Temporary: wait and try the same step again (or, in a fleet, on another server).
    server_.Disconnect();
    if (settings_.handBackUnsent &&
        CustodyAfterLoss(entry.state, settings_.resendUncertain) == Custody::kAnyServer) {
      entry.lastError = answer.why;
      Save(entry);
      events_.Warn("retry", Who(entry) + ": " + events_.P(answer.why) +
                                "; it goes to the next server free",
                   ItemFields(entry, {{"outcome", OutcomeName(answer.outcome)},
                    {"codes", answer.codes}}));
      return RunEnd::kHandedBack;
    }
    const double wait = retry.NextWait();
    plannedWait_ = wait;
    ++entry.retries;
    entry.lastError = answer.why;
    Save(entry);
    events_.Warn("retry",
                 Who(entry) + ": " + events_.P(answer.why) + "; retry " +
                     std::to_string(entry.retries) + " in " + Seconds(wait) + " s",
                 ItemFields(entry, {{"retry", entry.retries}, {"wait", wait},
                  {"outcome", OutcomeName(answer.outcome)}, {"codes", answer.codes}}));
    if (!pause_.Sleep(wait)) {
      events_.Say("stopping",
                  Who(entry) + ": stopping; it stays in .work/ for the next start",
                  ItemFields(entry, {{"state", StateName(entry.state)}}));
      return RunEnd::kStopped;
    }
  }
}

bool ImageRunner::Plan(JournalEntry& entry, std::string* why) {
  bool first = false;
  plan_ = PlanDiscs(entry, mover_, &first, why);
  if (!plan_ || !first) return plan_ != nullptr;
  // The plan is recorded before any disc goes up, and the label of every disc checked with it.
  const FolderRecord& folder = *entry.folder;
  Save(entry);
  std::string sizes;
  uint64_t files = 0;
  for (const PlannedDisc& disc : folder.planned) {
    sizes += (sizes.empty() ? "" : ", ") + label::SizeText(disc.imageBytes);
    files += disc.files;
  }
  events_.Say("planned",
              events_.P(entry.image) + "/: " + std::to_string(files) + " file(s) on " +
                  std::to_string(folder.Discs()) + " disc(s) (" + sizes + ")" +
                  (folder.medium.empty() ? "" : " of medium " + events_.P(folder.medium)),
              ItemFields(entry, {{"discs", folder.Discs()},
                                 {"medium", folder.medium.empty() ? json() : json(folder.medium)},
                                 {"reproducible", folder.date.has_value()}}));
  constexpr size_t kNotesSaid = 10;
  for (size_t i = 0; i < plan_->Notes().size() && i < kNotesSaid; ++i) {
    const discimage::WalkNote& note = plan_->Notes()[i];
    events_.Warn("note", events_.P(entry.image + "/" + note.path) + ": " + note.why,
                 ItemFields(entry, {{"path", NameText(note.path)}, {"note", note.why}}));
  }
  if (plan_->Notes().size() > kNotesSaid) {
    events_.Warn("note", Who(entry) + ": " + std::to_string(plan_->Notes().size() - kNotesSaid) +
                             " more entries left out or shortened, listed in its receipt",
                 ItemFields(entry));
  }
  if (!entry.label) return true;
  const ItemLabel label(settings_, mover_, events_);
  for (int disc = 1; disc <= folder.Discs(); ++disc) {
    const std::string problem = label.Problem(entry, DiscFacts(entry, disc));
    if (problem.empty()) continue;
    *why = folder.Discs() > 1 ? "the label of disc " + std::to_string(disc) + ": " + problem : problem;
    plan_.reset();
    return false;
  }
  return true;
}

ImageRunner::Step ImageRunner::Upload(JournalEntry& entry, Answer* answer) {
  if (pause_.StopRequested()) return Step::kStop;  // before any upload starts
  const auto unusable = [&](const std::string& why) {
    answer->outcome = Outcome::kUnusable;
    answer->why = why;
    return Step::kRetry;
  };
  // A folder's disc comes from its plan, and the label from the artwork, for the server the item
  // goes to: both are made before the server is asked anything, so that one that cannot be
  // made costs no upload.
  ItemFacts item;
  item.bytes = entry.takenBytes;
  if (entry.folder) {
    std::string why;
    if (!plan_ && !Plan(entry, &why)) return unusable(why);
    item = DiscFacts(entry, entry.folder->disc);
  }
  ItemLabel label(settings_, mover_, events_);
  if (std::string why; entry.label && !label.Prepare(entry, item, &why)) return unusable(why);

  *answer = server_.Connect();
  if (!answer->ok()) return Step::kRetry;
  if (pause_.StopRequested()) return Step::kStop;

  std::unique_ptr<UploadSource> source =
      entry.folder ? DiscImageSource(*plan_, entry.folder->disc)
                   : ImageFileSource(mover_.WorkPath(entry.image), entry.takenBytes,
                                     entry.takenMtimeNs);
  if (const std::string problem = source->Problem(); !problem.empty()) return unusable(problem);
  ++entry.uploadAttempts;
  Enter(entry, ImageState::kUploading);  // before the first byte goes out
  events_.Say("uploading", Who(entry) + ": uploading to " + events_.P(server_.Label()),
              ItemFields(entry, {{"server", server_.Label()},
               {"attempt", entry.uploadAttempts}}));
  // The upload's time and rate run from its first byte: preparing the job is not sending it.
  std::string startedAt;
  std::chrono::steady_clock::time_point started;
  std::unique_ptr<ImageUpload> upload =
      server_.BeginImage(source->Size(), entry.copies, entry.label.has_value(), answer);
  if (!upload) return Step::kRetry;

  std::unique_ptr<char[]> buffer(new char[kPieceSize]);
  // The bar ends whichever way the upload does.
  struct ProgressEnd {
    Events& events;
    const std::string& image;
    const UploadSource& source;
    bool ended = false;
    void End() {
      if (!ended) events.Progress(image, source.BytesRead(), source.Size(), true);
      ended = true;
    }
    ~ProgressEnd() { End(); }
  } progressEnd{events_, entry.image, *source};
  bool saidStopping = false;
  for (;;) {
    if (pause_.StopRequested() && !saidStopping) {
      saidStopping = true;
      events_.Say("stopping",
                  Who(entry) + ": stopping once this upload has ended (a second stop "
                  "signal aborts it)",
                  ItemFields(entry));
    }
    if (pause_.AbortRequested()) {
      upload.reset();  // ends unfinished: the server keeps nothing
      events_.Say("aborted",
                  Who(entry) + ": upload aborted; it stays in .work/ for the next start",
                  ItemFields(entry));
      return Step::kStop;
    }
    if (settings_.paceMs > 0) std::this_thread::sleep_for(std::chrono::milliseconds(settings_.paceMs));
    const ssize_t n = source->Read(buffer.get(), kPieceSize);
    if (n < 0) {
      upload.reset();  // ends unfinished: a disc with mixed contents is never burned
      return unusable(source->Error());
    }
    if (n == 0) break;
    if (startedAt.empty()) {
      startedAt = UtcNow();
      started = std::chrono::steady_clock::now();
    }
    *answer = upload->Write(buffer.get(), static_cast<size_t>(n));
    if (!answer->ok()) return Step::kRetry;
    events_.Progress(entry.image, source->BytesRead(), source->Size(), false);
  }
  progressEnd.End();
  // The bytes sent are the bytes hashed; a file changed meanwhile is never reported burnt.
  const std::string changed = source->ChangedWhileRead();
  if (!changed.empty()) {
    upload.reset();
    return unusable(changed);
  }
  entry.imageSha256 = source->Sha256();
  entry.manifestSha256 = source->ManifestSha256();
  entry.imageBytes = source->BytesRead();
  source.reset();
  // The moment the server may take a job: recorded before the body ends, or not at all.
  entry.state = ImageState::kSentAwaitingAnswer;
  entry.stateAt = UtcNow();
  std::string why;
  if (!journal_.Write(entry, &why)) {
    upload.reset();
    entry.state = ImageState::kTaken;
    answer->outcome = Outcome::kBusy;
    answer->why = "its journal cannot be written (" + why + "), so the upload was not ended";
    return Step::kRetry;
  }
  const UploadAnswer end = upload->Finish();
  upload.reset();
  if (!end.ok()) {
    *answer = end;
    switch (Classify(end.outcome)) {
      case Verdict::kUncertain:
        if (settings_.resendUncertain) {
          answer->outcome = Outcome::kBusy;  // waited for, then sent again
          answer->why = end.why + " (sent again: --resend-uncertain)";
          Enter(entry, ImageState::kTaken);
          return Step::kRetry;
        }
        answer->why = end.why + "; every byte was sent, so the server may hold a job for it: it "
                                "is not sent again (--resend-uncertain sends it)";
        return Step::kRetry;
      default:
        // The server answered without a job: it holds none, the image may go again.
        Enter(entry, ImageState::kTaken);
        return Step::kRetry;
    }
  }
  const double seconds =
      std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
  plan_.reset();  // a run uploads one disc
  entry.jobId = end.jobId;
  entry.acceptedBy = server_.Label();
  entry.lastError.clear();
  // A label that shows {sha256} is made now that the bytes sent are known; one that cannot be
  // made then goes as a refused label does: the job is followed, then counted as failed.
  if (std::string why; entry.label && label.WaitsForImageHash() &&
                       !label.Finish(entry, item, entry.imageSha256, &why)) {
    entry.extra["label_error"] = {{"reason", why}, {"codes", json::object()}};
  }
  const double rate = seconds > 0 ? static_cast<double>(entry.imageBytes) / seconds : 0.0;
  entry.upload = {{"started_at", startedAt},
                  {"seconds", seconds},
                  {"bytes", entry.imageBytes},
                  {"bytes_per_second", rate}};
  // Said before the accepted state is entered, which hands the server's upload turn to the next
  // image: its "uploading" line then follows this one.
  events_.Say("uploaded",
              Who(entry) + ": uploaded as " + Job(entry.jobId) + " in " +
                  Seconds(seconds) + " s (" + Rate(rate) + ")",
              ItemFields(entry, {{"job_id", entry.jobId}, {"upload", entry.upload}}));
  Enter(entry, ImageState::kAccepted);
  return Step::kNext;
}

ImageRunner::Step ImageRunner::SendLabel(JournalEntry& entry, Answer* answer) {
  *answer = server_.Connect();
  if (!answer->ok()) return Step::kRetry;
  const Answer sent = server_.SendLabel(LabelFileOf(mover_, entry), entry.jobId);
  if (sent.ok()) {
    entry.label->sent = true;
    entry.label->labelResult = 0;
    Enter(entry, ImageState::kLabelSent);
    events_.Say("label", Who(entry) + ": label added", ItemFields(entry));
    return Step::kNext;
  }
  if (Classify(sent.outcome) == Verdict::kRetry) {
    *answer = sent;
    return Step::kRetry;
  }
  // The job runs without its label: it is followed, then counted as failed.
  entry.extra["label_error"] = {{"reason", sent.why}, {"codes", sent.codes}};
  Save(entry);
  events_.Warn("label", Who(entry) + ": " + events_.P(sent.why),
               ItemFields(entry, {{"codes", sent.codes}}));
  return Step::kNext;
}

void ImageRunner::NoteLook(JournalEntry& entry, double start, double end) {
  // The job was seen at some moment of [start, end]; at worst the last look was at the start of
  // the previous query. A span longer than the wait chosen between the two, plus a few seconds,
  // means the watcher was not running (stopped, suspended) or a query hung: its server may have
  // restarted meanwhile unseen, as in an outage.
  if (lastLookStart_ >= 0) {
    NoteUnseen(entry, end - lastLookStart_, plannedWait_,
               "the watcher was stopped or the machine suspended");
  }
  lastLookStart_ = start;
}

void ImageRunner::NoteUnseen(JournalEntry& entry, double unseen, double wait,
                             const std::string& why) {
  // A time that cannot be known (resumed across a reboot) stays the longest.
  if (unseen <= wait + settings_.blindAfter || !entry.unobservedSeconds ||
      unseen <= *entry.unobservedSeconds) {
    return;
  }
  const bool first = !entry.outageWhileFollowing;
  entry.outageWhileFollowing = true;
  entry.unobservedSeconds = unseen;
  Save(entry);
  if (first) {
    events_.Warn("unobserved",
                 Who(entry) + ": " + Job(entry.jobId) + " was not looked at for " +
                     Seconds(unseen) + " s (" + why +
                     "); it is followed to its end, but ends uncertain",
                 ItemFields(entry, {{"job_id", entry.jobId}, {"seconds", unseen}}));
  }
}

ImageRunner::Step ImageRunner::Follow(JournalEntry& entry, Answer* answer) {
  int last = entry.statuses.empty() ? -1 : entry.statuses.back().status;
  for (;;) {
    const double start = pause_.BootSeconds();
    Answer connected = server_.Connect();
    StatusAnswer status;
    if (connected.ok()) {
      status = server_.QueryStatus(entry.jobId);
    } else {
      static_cast<Answer&>(status) = connected;
    }
    NoteLook(entry, start, pause_.BootSeconds());
    if (status.ok()) {
      gaps_ = 0;
      if (status.status != last) {
        if (last >= 0 && JobStatusWentBack(last, status.status)) {
          entry.finalStatus = -1;
          Conclude(entry, ImageState::kUncertain,
                   Job(entry.jobId) + " went back from " + JobStatusText(last) + " to " +
                       JobStatusText(status.status) +
                       ": the server may have restarted and given the id to another job",
                   {{"job_id", entry.jobId}, {"status", status.status}});
          return Step::kEnd;
        }
        last = status.status;
        entry.statuses.push_back({last, JobStatusText(last), UtcNow()});
        Save(entry);
        events_.Say("status",
                    Who(entry) + ": " + Job(entry.jobId) + ": " + JobStatusText(last),
                    ItemFields(entry, {{"job_id", entry.jobId}, {"status", last},
                     {"status_text", JobStatusText(last)}}));
      }
      if (JobStatusEnds(last)) {
        entry.finalStatus = last;
        if (entry.outageWhileFollowing) {
          const std::string across =
              !entry.unobservedSeconds
                  ? "it went unlooked at for a time that cannot be known (resumed after a "
                    "reboot, or where the last watcher left no heartbeat)"
              : *entry.unobservedSeconds > 0
                  ? "it went unlooked at for " + Seconds(*entry.unobservedSeconds) +
                        " s (the watcher stopped, the machine suspended, or it waited for a "
                        "free worker)"
                  : "it was followed across a time its server could not be reached";
          Conclude(entry, ImageState::kUncertain,
                    Job(entry.jobId) + " reported " + JobStatusText(last) + ", but " + across +
                        "; the server may have restarted and the status be another job's",
                    {{"job_id", entry.jobId}, {"job_status", last}});
        } else if (JobStatusFailed(last)) {
          Conclude(entry, ImageState::kFailed,
                    Job(entry.jobId) + " failed on " + server_.Label(),
                    {{"job_status", last}});
        } else if (entry.extra.contains("label_error")) {
          Conclude(entry, ImageState::kFailed,
                    entry.extra["label_error"].value("reason", "the label was not sent"),
                    entry.extra["label_error"].value("codes", json::object()));
        } else {
          Conclude(entry, ImageState::kDone, "", json::object());
        }
        return Step::kEnd;
      }
      plannedWait_ = settings_.interval;
      if (!pause_.Sleep(settings_.interval)) {
        events_.Say("stopping",
                    Who(entry) + ": stopping; the next start follows " + Job(entry.jobId),
                    ItemFields(entry, {{"job_id", entry.jobId}}));
        return Step::kStop;
      }
      continue;
    }
    // A failed query is a failure of that request, never an unchanged status.
    *answer = status;
    if (status.outcome == Outcome::kUnreachable || status.outcome == Outcome::kTimedOutBeforeBody) {
      if (!entry.outageWhileFollowing) {
        entry.outageWhileFollowing = true;
        Save(entry);
      }
    } else if (status.outcome == Outcome::kServerError && ++gaps_ >= settings_.statusGaps) {
      Conclude(entry, ImageState::kUncertain,
               server_.Label() + " reports no status for " + Job(entry.jobId) + " (" +
                   status.why + "); it may or may not burn it",
               {{"job_id", entry.jobId}});
      return Step::kEnd;
    }
    answer->why = "the status query for " + Job(entry.jobId) + " failed: " + status.why;
    return Step::kRetry;
  }
}

void ImageRunner::Conclude(JournalEntry& entry, ImageState state, const std::string& reason,
                           const json& codes) {
  entry.state = state;
  entry.stateAt = UtcNow();
  entry.endedAt = entry.stateAt;
  entry.reason = reason;
  entry.resultCodes = codes;
  server_.Disconnect();
  if (observer_) observer_(entry);
}

RunEnd ImageRunner::Settle(JournalEntry& entry, bool sayHeld) {
  plan_.reset();
  switch (settler_.Settle(entry, sayHeld)) {
    case SettleEnd::kMoved: return RunEnd::kFinal;
    case SettleEnd::kNextDisc: return RunEnd::kDiscDone;
    case SettleEnd::kHeld: break;
  }
  return RunEnd::kHeld;
}

}  // namespace tavonet::hotfolder
