// SPDX-License-Identifier: GPL-2.0-or-later
// A worker's server seam with the fleet's books kept around each request.
#include "fleet/tracked_server.h"

#include <cstdio>

#include "fleet/failover.h"
#include "hotfolder/retry_policy.h"

namespace tavonet::fleet {

using hotfolder::Answer;
using hotfolder::Outcome;
using hotfolder::Verdict;
using Steady = std::chrono::steady_clock;

// An upload through the real seam, counting its bytes and time for the server's books.
class TrackedServer::Upload : public hotfolder::ImageUpload {
 public:
  // Keeps a plain reference to its owner, so an upload must not outlive the TrackedServer that
  // began it.
  Upload(TrackedServer& owner, std::unique_ptr<hotfolder::ImageUpload> inner)
      : owner_(owner), inner_(std::move(inner)) {}
  Answer Write(const char* data, size_t length) override {
    if (sent_ == 0) started_ = Steady::now();  // the time runs from the first byte
    Answer a = inner_->Write(data, length);
    // A refused chunk is not counted, so sent_ holds only bytes of writes that succeeded.
    if (a.ok()) sent_ += length;
    return owner_.Note(std::move(a));
  }
  // May be called once, and no Write may follow, as the inner upload is released here. The time is
  // taken after the inner answer, so the wait for it is part of the upload's seconds.
  hotfolder::UploadAnswer Finish() override {
    hotfolder::UploadAnswer end = inner_->Finish();
    inner_.reset();
    const double seconds = std::chrono::duration<double>(Steady::now() - started_).count();
    // Note sees and returns only the Answer part; assigning through the base reference puts it
    // back without touching the upload answer's own fields. It runs before Uploaded, so a failed
    // upload of a new image is not yet judged as a held job.
    static_cast<Answer&>(end) = owner_.Note(static_cast<Answer&>(end));
    owner_.Uploaded(end, sent_, seconds);
    return end;
  }

 private:
  TrackedServer& owner_;
  std::unique_ptr<hotfolder::ImageUpload> inner_;
  Steady::time_point started_ = Steady::now();
  uint64_t sent_ = 0;
};

TrackedServer::TrackedServer(std::unique_ptr<hotfolder::BurnServer> inner, ServerBook& book,
                             ServerRecord& record, StatusBoard& board, const TrackingRules& rules)
    : inner_(std::move(inner)), book_(book), record_(record), board_(board), rules_(rules) {}

// A run resumed with a job id of 0 or more already has its job on the server. Restarting
// lastAnswer_ keeps time spent before this run from counting towards --lost-after.
void TrackedServer::RunBegins(int jobId) {
  jobHeld_ = jobId >= 0;
  lastAnswer_ = Steady::now();
  inner_->RunBegins(jobId);
}

Answer TrackedServer::Connect() {
  Answer a = inner_->Connect();
  if (a.ok()) {
    std::optional<uint64_t> room;
    // Room matters before an upload; while following, no request more.
    auto* facts = dynamic_cast<ServerFacts*>(inner_.get());
    // Asked, like the label, before the book's lock is taken, so no other user of the book waits
    // on the inner seam.
    if (facts && !jobHeld_) room = facts->FreeDiskBytes();
    // "name (address:port)": the server's own name, when it gave one.
    const std::string label = inner_->Label();
    // Searching from the end keeps brackets within a name: "Attic (old) (burner1:4000)" gives
    // "Attic (old)". A label of another form leaves the known name as it is.
    const size_t open = label.rfind(" (");
    auto lock = book_.Lock();
    record_.burnRight = 0;
    // While a job is followed room was never asked for, so the earlier figure stays instead of
    // being cleared.
    if (!jobHeld_) record_.freeDiskBytes = room;
    if (open != std::string::npos && open > 0 && label.back() == ')')
      record_.name = label.substr(0, open);
  } else {
    // Reading a value by key from JSON that is not an object throws, hence the check; a missing
    // login_result reads as 0.
    const int login = a.codes.is_object() ? a.codes.value("login_result", 0) : 0;
    {
      auto lock = book_.Lock();
      if (a.outcome == Outcome::kNoRights) record_.burnRight = 1;
      if (login == 8) record_.burnRight = 4;  // kLoginBurnRight4: may not burn now
    }
    // A refused login is the server's fault where another server may take the image: the
    // server goes down (tried again with back-off) and the image elsewhere.
    if ((a.outcome == Outcome::kNoRights || a.outcome == Outcome::kLoginRefused) &&
        rules_.handsOn && !jobHeld_)
      a.outcome = Outcome::kBusy;
  }
  // Noted only after the outcome may have become kBusy, so the health judges the changed one. With
  // a job held the refusal stays as it is, because that image cannot move to another server.
  return Note(std::move(a));
}

std::unique_ptr<hotfolder::ImageUpload> TrackedServer::BeginImage(uint64_t size, int copies,
                                                                  bool withLabel, Answer* why) {
  std::unique_ptr<hotfolder::ImageUpload> inner = inner_->BeginImage(size, copies, withLabel, why);
  // Only a failed start is noted here; after a good one the health hears from the upload's writes
  // and its finish.
  if (!inner) {
    *why = Note(std::move(*why));
    return nullptr;
  }
  return std::make_unique<Upload>(*this, std::move(inner));
}

Answer TrackedServer::SendLabel(const std::string& path, int jobId) {
  return Note(inner_->SendLabel(path, jobId));
}

hotfolder::StatusAnswer TrackedServer::QueryStatus(int jobId) {
  hotfolder::StatusAnswer s = inner_->QueryStatus(jobId);
  // Failed queries leave the time alone, so silence adds up across retries until Note finds the
  // job lost.
  if (s.ok()) lastAnswer_ = Steady::now();
  static_cast<Answer&>(s) = Note(static_cast<Answer&>(s));
  return s;
}

void TrackedServer::Uploaded(const hotfolder::UploadAnswer& end, uint64_t bytes, double seconds) {
  if (!end.ok()) return;
  // From here Note may declare the job lost, and Connect no longer turns a refused login into
  // kBusy.
  jobHeld_ = true;
  lastAnswer_ = Steady::now();
  {
    auto lock = book_.Lock();
    // The check avoids a division by zero; 700,000,000 bytes in 35 s give 20,000,000 bytes per
    // second.
    if (seconds > 0) record_.lastRate = static_cast<double>(bytes) / seconds;
  }
  board_.RecordUpload(record_.id, bytes, seconds);
}

Answer TrackedServer::Note(Answer a) {
  const Steady::time_point now = Steady::now();
  const Verdict verdict = hotfolder::Classify(a.outcome);
  {
    // An answer that is neither ok nor worth a retry changes nothing in the health, as it does not
    // speak against the server.
    auto lock = book_.Lock();
    if (a.ok()) {
      record_.health.Succeeded(now);
    } else if (verdict == Verdict::kRetry) {
      record_.health.Failed(now, a.why);
    }
  }
  // An accepted job unanswered for --lost-after: uncertain, never sent elsewhere.
  const double lostAfter = rules_.lostAfter;
  // With a limit of 600 s, a retryable failure 5 minutes after the last answer stays a retry,
  // while one after 11 minutes becomes uncertain. The limit was read once above, so a reload
  // cannot make the test and the message differ.
  if (jobHeld_ && verdict == Verdict::kRetry && LostAfter(lostAfter).IsLost(lastAnswer_, now)) {
    a.outcome = Outcome::kNoAnswerAfterBody;
    char seconds[32];
    std::snprintf(seconds, sizeof seconds, "%.0f", lostAfter);
    a.why += "; no answer about the job from " + inner_->Label() + " for " + seconds +
             " s (--lost-after): it may or may not burn it";
  }
  return a;
}

hotfolder::SeamFactory TrackedSeams(hotfolder::SeamFactory inner, ServerBook& book,
                                    StatusBoard& board, const TrackingRules& rules,
                                    const hotfolder::Settings& settings) {
  const double first = settings.retryFirst, longest = settings.retryMax;
  // The retry times are copied and stay fixed for this factory, but rules is held by reference, so
  // a changed limit reaches seams already made.
  return [inner = std::move(inner), &book, &board, &rules, first, longest](const std::string& id,
                                                                          int worker) {
    ServerRecord& record = book.Add(id, true, first, longest);
    return std::unique_ptr<hotfolder::BurnServer>(
        std::make_unique<TrackedServer>(inner(id, worker), book, record, board, rules));
  };
}

}  // namespace tavonet::fleet
