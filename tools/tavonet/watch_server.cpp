// SPDX-License-Identifier: GPL-2.0-or-later
// The hot folder's requests through the plug-in, and what each result code means for an image.
#include "watch_server.h"

#include <memory>

#include "burn_job.h"
#include "client_error_codes.h"
#include "fleet/scheduler.h"
#include "job_query.h"
#include "result_words.h"
#include "text.h"
#include "tool_error.h"

namespace tavonet::tool {
namespace {

using hotfolder::Answer;
using hotfolder::Outcome;
using nlohmann::json;

}  // namespace

// One image upload through an image sink.
class PluginImageUpload : public hotfolder::ImageUpload {
 public:
  // Carries one server's requests through the plug-in and turns each result into an Outcome that
  // tells what may be done with the image. Connect comes first, because BeginImage, SendLabel and
  // QueryStatus use the open server without checking for it. BeginImage returns an upload that is
  // fed by Write and ended by Finish, and that refers back to its server object, which must
  // outlive it. Finish records the job in uploadedJob_, which later decides how labels and status
  // queries name the job and whether Disconnect may drop the server object.
  PluginImageUpload(PluginBurnServer& owner, std::unique_ptr<DataSink> sink)
      : owner_(owner), sink_(std::move(sink)) {}
  // Finish and a failed Write have already released the sink, so only an upload given up halfway
  // is aborted here.
  ~PluginImageUpload() override {
    if (sink_) sink_->Abort();
  }

  // On failure the sink is gone: neither Write nor Finish may be called on this upload again.
  Answer Write(const char* data, size_t length) override {
    size_t offset = 0;
    while (offset < length) {
      // WriteData may take fewer bytes than offered, so the loop goes on from offset; sent_ counts
      // over all calls and serves the error text.
      const int sent = sink_->WriteData(data + offset, static_cast<int>(length - offset));
      if (sent <= 0) {
        RemoteServer& remote = *owner_.open_->server;
        const uint32_t error = remote.GetLastError();
        json codes = {{"sink_state", sink_->GetState()}, {"exit_status", kExitImage}};
        if (error != 0) codes["client_error"] = ErrorCodeText(error);
        // The sink's state and the last error are put into words before the sink is released
        // below.
        const std::string why = "the image upload to " + owner_.Label() + " failed after " +
                                FormatBytes(sent_) + ": " + SinkStateWords(sink_->GetState()) +
                                owner_.session_.LastErrorSuffix(remote);
        sink_.reset();
        // The body was not sent to its end, so this is reported as a failure before the body was
        // complete, except where the digest error makes it a refusal.
        return owner_.Failure(IsUnspokenDigest(error) ? Outcome::kImageRefused
                                                      : Outcome::kTimedOutBeforeBody,
                              why, codes);
      }
      offset += static_cast<size_t>(sent);
      sent_ += static_cast<uint64_t>(sent);
    }
    return Answer{};
  }

  // Ends the body and sorts the result. What matters is whether the server may now hold a job: if
  // it may, the outcome is kNoAnswerAfterBody, which keeps the case apart from those that failed
  // without a job.
  hotfolder::UploadAnswer Finish() override {
    RemoteServer& remote = *owner_.open_->server;
    const int state = sink_->EndData();
    // Read before the sink is released and before other requests, so that it belongs to EndData.
    const uint32_t error = remote.GetLastError();
    sink_.reset();
    hotfolder::UploadAnswer out;
    json codes = {{"sink_state", state}, {"exit_status", kExitImage}};
    if (error != 0) codes["client_error"] = ErrorCodeText(error);
    if (state == kSinkOpen) {
      int jobId = -1;
      ServerProperties* properties = remote.GetProperties();
      // The job id comes from the server's properties; a negative one counts as missing.
      if (properties != nullptr && properties->GetInt(kPropUserJobId, &jobId) == kPropertyDone &&
          jobId >= 0) {
        // Marks the job as this server object's own, and an accepted image ends the count of
        // refusals.
        owner_.uploadedJob_ = jobId;
        owner_.imageRefusals_ = 0;
        out.jobId = jobId;
        return out;
      }
      // Taken, but its job id cannot be read: the server holds a job that cannot be followed.
      static_cast<Answer&>(out) = owner_.Failure(
          Outcome::kNoAnswerAfterBody, owner_.Label() + " took the image but gave no job id", codes);
      return out;
    }
    const std::string words = SinkStateWords(state) + owner_.session_.LastErrorSuffix(remote);
    // The order of these tests decides: known errors are named first, then a reply without any
    // client error, and what remains is treated as an unknown fate of the image.
    if (IsUnspokenDigest(error)) {
      static_cast<Answer&>(out) = owner_.Failure(
          Outcome::kImageRefused, owner_.Label() + " did not accept the image: " + words, codes);
    } else if (error == kCodeAuthenticationRequested) {
      static_cast<Answer&>(out) = owner_.Failure(
          Outcome::kChallenged, owner_.Label() + " asked for authentication; sending it again", codes);
    } else if (error == kCodeSendFailed) {
      static_cast<Answer&>(out) = owner_.Failure(
          Outcome::kTimedOutBeforeBody,
          "the end of the image upload to " + owner_.Label() + " could not be sent: " + words, codes);
    } else if (error == 0) {
      // An answer without a job: the server holds none.
      const bool permanent = ++owner_.imageRefusals_ >= PluginBurnServer::kRefusalsBeforePermanent;
      static_cast<Answer&>(out) = owner_.Failure(
          permanent ? Outcome::kImageRefused : Outcome::kBusy,
          owner_.Label() + " did not accept the image: " + words +
              (permanent ? "" : " (refused, or busy; tried again)"),
          codes);
    } else {
      // The whole image went out and then an error came, so the server may have a job that nobody
      // here knows the id of. The assignment through Answer& fills only the base part and leaves
      // jobId as it was.
      static_cast<Answer&>(out) = owner_.Failure(
          Outcome::kNoAnswerAfterBody,
          "no answer from " + owner_.Label() + " after the whole image was sent: " + words, codes);
    }
    return out;
  }

 private:
  PluginBurnServer& owner_;
  std::unique_ptr<DataSink> sink_;
  uint64_t sent_ = 0;
};

// Only stores its arguments; the server is opened by the first Connect.
PluginBurnServer::PluginBurnServer(Session& session, std::string server, double waitSeconds,
                                   const Credentials& credentials, std::string replyFile)
    : session_(session), serverText_(std::move(server)), waitSeconds_(waitSeconds),
      credentials_(credentials), replyFile_(std::move(replyFile)) {}

PluginBurnServer::~PluginBurnServer() {
  if (open_) open_->server->ClearCredentials();
}

// Before the server is open, the text given by the user stands in for its label.
std::string PluginBurnServer::Label() const { return open_ ? open_->label : serverText_; }

Answer PluginBurnServer::Failure(Outcome outcome, const std::string& why, json codes) const {
  Answer answer;
  answer.outcome = outcome;
  answer.why = why;
  answer.codes = std::move(codes);
  return answer;
}

// Can be called before each piece of work: it opens the server only when none is open and logs in
// only when not logged in, so otherwise it returns success without a request.
Answer PluginBurnServer::Connect() {
  if (!open_) {
    try {
      open_ = session_.Open(serverText_, waitSeconds_);
    } catch (const ToolError& e) {
      // Only an unreachable server becomes an Answer; other errors concern the tool itself and go
      // up to the caller.
      if (e.Status() != kExitServer) throw;
      return Failure(Outcome::kUnreachable, e.what(), {{"exit_status", e.Status()}});
    }
    loggedIn_ = false;
  }
  if (loggedIn_) return Answer{};
  RemoteServer& remote = *open_->server;
  const int result = remote.Login(credentials_.User().c_str(), credentials_.Password().c_str());
  if (result == kLoginDone || result == kLoginAlready) {
    loggedIn_ = true;
    // A login that works ends the count, so refusals spread over a long run do not add up to a
    // permanent one.
    loginRefusals_ = 0;
    return Answer{};
  }
  const uint32_t error = remote.GetLastError();
  json codes = {{"login_result", result}, {"exit_status", kExitLogin}};
  if (error != 0) codes["client_error"] = ErrorCodeText(error);
  const std::string why = "login as " + Printable(credentials_.UserUtf8()) + " on " + Label() +
                          " failed: " + session_.LoginFailureWords(remote, result);
  if (result == kLoginBurnRight4) return Failure(Outcome::kBusy, why, codes);
  if (result == kLoginBurnRight1) return Failure(Outcome::kNoRights, why, codes);
  const int reply = remote.GetLastReplyStatus(nullptr);
  // Tested before the refusal count below, so that a reply of 500 or more, or a server found busy,
  // does not count towards a refused login.
  if (result == kLoginFailed && (Session::FoundBusy(remote) || reply >= 500)) {
    return Failure(Outcome::kBusy, why, codes);
  }
  if (result == kLoginFailed && (IsConnectionError(error) || reply == kReplyTimedOut)) {
    return Failure(Outcome::kUnreachable, why, codes);
  }
  if (result == kLoginFailed && error == 0) {
    // A reply without burn right 0: refused credentials, or a busy server.
    const bool permanent = ++loginRefusals_ >= kRefusalsBeforePermanent;
    return Failure(permanent ? Outcome::kLoginRefused : Outcome::kBusy,
                   permanent ? why : why + " (refused, or busy; tried again)", codes);
  }
  // What is left is not retried as busy: other login results, and a failed login with a client
  // error that is not a connection error.
  return Failure(Outcome::kLoginRefused, why, codes);
}

// Sets the job's properties and then opens the image sink, in that order. *why is written only
// when nullptr is returned.
std::unique_ptr<hotfolder::ImageUpload> PluginBurnServer::BeginImage(uint64_t size, int copies,
                                                                     bool withLabel, Answer* why) {
  RemoteServer& remote = *open_->server;
  // The server object is about to take a new job. An earlier job is from now on asked for by its
  // id, and if this upload yields no job, Disconnect may drop the object.
  uploadedJob_ = -1;
  try {
    PrepareJob(*open_, size, copies, withLabel);
  } catch (const ToolError& e) {
    // A label problem is kept apart from the rest, which count as server errors; an exception
    // without a property result has no exit status in its codes.
    if (e.Status() == kExitLabel) {
      *why = Failure(Outcome::kLabelRefused, e.what(), {{"exit_status", kExitLabel}});
    } else if (e.Result() == ToolError::kNoResult) {
      *why = Failure(Outcome::kServerError, e.what());  // no properties
    } else {
      *why = Failure(Outcome::kServerError,
                     "preparing the job on " + Label() +
                         " failed: " + PropertyResultWords(e.Result()),
                     {{"exit_status", kExitQuery}});
    }
    return nullptr;
  }
  // Without a sink nothing of the image was sent, so both outcomes below leave the image
  // untouched: kUnreachable for a connection error, otherwise kBusy.
  std::unique_ptr<DataSink> sink(remote.CreateDataSink(kDataSinkImage));
  if (!sink) {
    const uint32_t error = remote.GetLastError();
    json codes = {{"exit_status", kExitImage}};
    if (error != 0) codes["client_error"] = ErrorCodeText(error);
    *why = Failure(IsConnectionError(error) ? Outcome::kUnreachable : Outcome::kBusy,
                   Label() + " did not accept the image upload" + session_.LastErrorSuffix(remote),
                   codes);
    return nullptr;
  }
  return std::make_unique<PluginImageUpload>(*this, std::move(sink));
}

// Sends the label file for a job that was already accepted; Connect must have succeeded before.
Answer PluginBurnServer::SendLabel(const std::string& path, int jobId) {
  RemoteServer& remote = *open_->server;
  try {
    FileSource label(path);
    // A job accepted before a restart is named by its id; this object's own by the upload.
    UploadLabel(session_, *open_, label, ProgressMeter::Mode::kOff,
                jobId == uploadedJob_ ? -1 : jobId);
    return Answer{};
  } catch (const ToolError& e) {
    const uint32_t error = remote.GetLastError();
    json codes = {{"exit_status", e.Status()}};
    if (error != 0) codes["client_error"] = ErrorCodeText(error);
    // A label that failed because the connection broke says nothing about the label itself, so it
    // is not reported as refused.
    if (e.Status() == kExitLabel && IsConnectionError(error)) {
      return Failure(Outcome::kUnreachable, e.what(), codes);
    }
    // An error with another status than kExitLabel is not the server's verdict on the label and
    // becomes kUnusable.
    return Failure(e.Status() == kExitLabel ? Outcome::kLabelRefused : Outcome::kUnusable, e.what(),
                   codes);
  }
}

// Asks in one of two ways: the job this object uploaded through the plug-in's own query, any
// other, such as one from before a restart, by fetching the status page for its id.
hotfolder::StatusAnswer PluginBurnServer::QueryStatus(int jobId) {
  hotfolder::StatusAnswer out;
  RemoteServer& remote = *open_->server;
  // Reads the last error at the moment of the call, so it must run before any further request. No
  // error at all means that a reply came but was of no use, hence kServerError.
  const auto failed = [&](const std::string& what) {
    const uint32_t error = remote.GetLastError();
    json codes = {{"job_id", jobId}};
    if (error != 0) codes["client_error"] = ErrorCodeText(error);
    static_cast<Answer&>(out) =
        Failure(error == 0 ? Outcome::kServerError
                           : (IsConnectionError(error) ? Outcome::kUnreachable : Outcome::kServerError),
                what + session_.LastErrorSuffix(remote), codes);
    return out;
  };
  if (jobId == uploadedJob_) {
    // A failed request is a failure: never the status of an earlier reply.
    const int status = remote.QueryJobStatus();
    // The error is looked at before the value, so that a number returned by a failed request is
    // not taken for a status.
    if (remote.GetLastError() != 0) return failed("no answer");
    if (status < 0) return failed("the answer held no job status (an error reply, or a job the server does not know)");
    out.status = status;
    return out;
  }
  std::string body;
  const JobPage page = FetchJobStatusPage(remote, jobId, replyFile_, &body);
  // The id cannot be put into a request, which no retry would change; hence kUnusable and not a
  // server error.
  if (page == JobPage::kBadId) {
    static_cast<Answer&>(out) =
        Failure(Outcome::kUnusable, "job id " + std::to_string(jobId) + " cannot be asked for");
    return out;
  }
  if (page == JobPage::kNoReply) return failed("no answer");
  // A page can arrive and still hold no status; that is a failure and must not be read as some
  // default status.
  const std::optional<int> status = JobStatusFromBody(body);
  if (!status) return failed("the answer held no job status (an error reply, or a job the server does not know)");
  out.status = *status;
  return out;
}

std::optional<uint64_t> PluginBurnServer::FreeDiskBytes() {
  // Unknown is nullopt, never 0, so that a caller can tell it from a full disk.
  if (!open_ || !loggedIn_) return std::nullopt;
  ServerProperties* properties = open_->server->GetProperties();
  int mib = -1;
  if (properties == nullptr || properties->GetInt(kPropFreeUserDiscSpace, &mib) != kPropertyDone ||
      mib < 0) {
    return std::nullopt;
  }
  // Widened before multiplying: with a unit of 1048576 bytes, 4096 units are 4294967296 bytes,
  // which no longer fits in 32 bits.
  return static_cast<uint64_t>(mib) * fleet::kFreeDiskUnitBytes;
}

// The login is forgotten in either case, so the next Connect logs in again, on the kept server
// object or on a newly opened one.
void PluginBurnServer::Disconnect() {
  loggedIn_ = false;
  // The server object that uploaded a job is kept: it asks for that job by its own job id.
  if (open_ && uploadedJob_ < 0) {
    // Cleared while the object still exists; reset then makes Connect open a new one.
    open_->server->ClearCredentials();
    open_.reset();
  }
}

}  // namespace tavonet::tool
