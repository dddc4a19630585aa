// SPDX-License-Identifier: GPL-2.0-or-later
// Image and label uploads and the job status loop.
#include "burn_job.h"

#include "client_error_codes.h"
#include "host_descriptor.h"
#include "interrupt.h"
#include "job_query.h"
#include "result_words.h"
#include "text.h"
#include "tool_error.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <optional>
#include <thread>

namespace tavonet::tool {
namespace {

// Status queries in a row that may fail before following a job gives up.
constexpr int kWatchQueryTries = 3;

// How many times one upload is sent again for a Digest challenge: the first after a login
// answers the server's first nonce, a later one a nonce that went stale while the data went up.
constexpr int kChallengeAnswers = 3;

// One WriteData call, one HTTP chunk.
constexpr size_t kPieceSize = 64 * 1024;

// Pause before each piece of a burn's image upload, so that tests can interrupt it mid-way.
constexpr char kBurnPaceVariable[] = "TAVONET_BURN_PACE_MS";

constexpr char kSinkTypesWithLabel[] = "TN_DATASINK_TYPE_IMAGE:1,TN_DATASINK_TYPE_LABEL:1";

// A challenge no upload can answer ends the command as a refused login would, before anything
// is sent again: the server asks for a Digest algorithm (or qop) this client does not speak.
void RefuseUnspokenDigest(OpenedServer& server) {
  const uint32_t code = server.server->GetLastError();
  if (!IsUnspokenDigest(code)) return;
  std::string what = "qop auth-int";
  if (code == kCodeDigestAlgorithmUnsupported) {
    WideText* named = nullptr;
    ServerProperties* properties = server.server->GetProperties();
    const bool known = properties != nullptr &&
                       properties->GetString(kPropDigestAlgorithm, &named) == kPropertyDone;
    const std::string name = known ? TakeText(named) : "";
    what = "algorithm " + (name.empty() ? std::string("(unnamed)") : Printable(name));
  }
  throw ToolError(kExitLogin, server.label + " asks for Digest " + what +
                                  ", which this client does not speak; nothing was sent again")
      .WithErrorCode(code);
}

// Whether a failed upload is worth sending once more: the server challenged it, the data can be
// read again from its start, and it has not been sent again too often yet.
bool SendAgain(OpenedServer& server, ByteSource& source, const std::string& what,
               ProgressMeter::Mode progress, int& answers) {
  RefuseUnspokenDigest(server);
  if (server.server->GetLastError() != kCodeAuthenticationRequested ||
      answers >= kChallengeAnswers || !source.Rewind()) {
    return false;
  }
  ++answers;
  if (progress != ProgressMeter::Mode::kOff) {
    std::fprintf(stderr, "%s asked for authentication; sending the %s again\n",
                 server.label.c_str(), what.c_str());
  }
  return true;
}

// Why an upload in state `state` failed, for its failure line: what the server answered, else
// the state's words and the last error. A success reply that still failed the image is said
// as such (it carried no job id).
std::string UploadFailure(const Session& session, const RemoteServer& server, int state) {
  const std::string answer = Session::ServerAnswer(server);
  if (!answer.empty()) return answer;
  const int status = server.GetLastReplyStatus(nullptr);
  if (status >= 200 && status < 300 && server.GetLastError() == 0) {
    return "the server answered " + Session::LastReplyLine(server) + " without a job id";
  }
  return SinkStateWords(state) + session.LastErrorSuffix(server);
}

ServerProperties& PropertiesOf(OpenedServer& server) {
  ServerProperties* properties = server.server->GetProperties();
  if (properties == nullptr) {
    throw ToolError(kExitQuery, server.label + " handed out no properties");
  }
  return *properties;
}

// Sends the whole source through the sink; throws ToolError(status) on a failed piece. A stop
// signal aborts the sink (the server sees the upload end unfinished) and throws
// ToolError(kExitInterrupted); the meter's destructor ends a bar left mid-line.
UploadResult Send(Session& session, OpenedServer& server, DataSink& sink, ByteSource& source,
                  const std::string& what, ExitStatus status, ProgressMeter::Mode mode) {
  ProgressMeter meter(what, source.Size(), mode);
  std::unique_ptr<char[]> buffer(new char[kPieceSize]);
  uint64_t done = 0;
  meter.Update(0);
  const auto stopIfInterrupted = [&] {
    if (!Interrupts::Requested()) return;
    sink.Abort();
    Interrupts::Check();
  };
  for (;;) {
    stopIfInterrupted();
    size_t n = 0;
    try {
      n = source.Read(buffer.get(), kPieceSize);
    } catch (const ToolError&) {
      // Data that cannot be had whole ends the upload unfinished: the server keeps nothing.
      sink.Abort();
      throw;
    }
    if (n == 0) break;
    size_t offset = 0;
    while (offset < n) {
      stopIfInterrupted();
      const int sent = sink.WriteData(buffer.get() + offset, static_cast<int>(n - offset));
      if (sent <= 0) {
        throw ToolError(status, "the " + what + " upload to " + server.label + " failed after " +
                                    FormatBytes(done) + ": " +
                                    UploadFailure(session, *server.server, sink.GetState()))
            .WithResult(sink.GetState())
            .WithErrorCode(server.server->GetLastError());
      }
      offset += static_cast<size_t>(sent);
      done += static_cast<uint64_t>(sent);
      meter.Update(done);
    }
  }
  meter.Finish();
  UploadResult result;
  result.bytes = done;
  result.seconds = meter.Elapsed();
  return result;
}

}  // namespace

FileSource::FileSource(const std::string& path) : path_(path) {
  fd_ = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd_ < 0) {
    throw ToolError(kExitUsage, "cannot read " + Printable(path) + ": " + std::strerror(errno));
  }
  struct stat st {};
  if (::fstat(fd_, &st) != 0 || !S_ISREG(st.st_mode)) {
    ::close(fd_);
    throw ToolError(kExitUsage, Printable(path) + (S_ISDIR(st.st_mode) ? " is a directory, not a file"
                                                                       : " is not a regular file"));
  }
  if (st.st_size <= 0) {
    ::close(fd_);
    throw ToolError(kExitUsage, Printable(path) + " is empty");
  }
  size_ = static_cast<uint64_t>(st.st_size);
  mtimeNs_ = static_cast<int64_t>(st.st_mtim.tv_sec) * 1000000000 + st.st_mtim.tv_nsec;
}

FileSource::~FileSource() {
  if (fd_ >= 0) ::close(fd_);
}

size_t FileSource::Read(char* buffer, size_t max) {
  for (;;) {
    const ssize_t n = ::read(fd_, buffer, max);
    if (n >= 0) return static_cast<size_t>(n);
    if (errno != EINTR) {
      throw ToolError(kExitUsage, "reading " + Printable(path_) + " failed: " + std::strerror(errno));
    }
  }
}

bool FileSource::Rewind() { return ::lseek(fd_, 0, SEEK_SET) == 0; }

std::string FileSource::Head(size_t count) const {
  std::string head(count, '\0');
  const ssize_t n = ::pread(fd_, head.data(), count, 0);
  head.resize(n > 0 ? static_cast<size_t>(n) : 0);
  return head;
}

bool FileSource::ChangedSinceOpened() const {
  struct stat st {};
  return ::fstat(fd_, &st) != 0 || static_cast<uint64_t>(st.st_size) != size_ ||
         static_cast<int64_t>(st.st_mtim.tv_sec) * 1000000000 + st.st_mtim.tv_nsec != mtimeNs_;
}

PacedSource::PacedSource(ByteSource& source) : source_(source) {
  if (const char* pace = std::getenv(kBurnPaceVariable)) paceMs_ = std::max(0, std::atoi(pace));
}

size_t PacedSource::Read(char* buffer, size_t max) {
  if (paceMs_ > 0) std::this_thread::sleep_for(std::chrono::milliseconds(paceMs_));
  return source_.Read(buffer, max);
}

size_t MemorySource::Read(char* buffer, size_t max) {
  const size_t n = std::min(max, data_.size() - offset_);
  std::memcpy(buffer, data_.data() + offset_, n);
  offset_ += n;
  return n;
}

void PrepareJob(OpenedServer& server, uint64_t size, int copies, bool withLabel) {
  ServerProperties& properties = PropertiesOf(server);
  if (withLabel) {
    int prints = -1;
    if (properties.GetInt(kPropDoesPrintLabel, &prints) == kPropertyDone && prints == 0) {
      throw ToolError(kExitLabel, server.label + " does not print labels; nothing was uploaded");
    }
    const HostText types(Utf8ToUtf16(kSinkTypesWithLabel));
    const int result = properties.SetString(kPropDataSinkTypes, &types);
    if (result != kPropertyDone) {
      throw ToolError(kExitLabel, server.label + " refused a job with a label: " +
                                      PropertyResultWords(result))
        .WithResult(result);
    }
  }
  int result = properties.SetInt(kPropNumberOfCopies, copies);
  if (result != kPropertyDone) {
    throw ToolError(kExitQuery, "setting " + std::to_string(copies) + " copies failed: " +
                                    PropertyResultWords(result))
        .WithResult(result);
  }
  result = properties.SetInt64(kPropApproxTransferDataSize, static_cast<uint32_t>(size),
                               static_cast<uint32_t>(size >> 32));
  if (result != kPropertyDone) {
    throw ToolError(kExitQuery, "announcing the image size failed: " + PropertyResultWords(result))
        .WithResult(result);
  }
}

UploadResult UploadImage(Session& session, OpenedServer& server, ByteSource& image, int copies,
                         bool withLabel, ProgressMeter::Mode progress) {
  PrepareJob(server, image.Size(), copies, withLabel);
  ServerProperties& properties = PropertiesOf(server);
  UploadResult out;
  // A challenged upload is sent again, with the new nonce; a bounded number of times.
  for (int answers = 0;;) {
    std::unique_ptr<DataSink> sink(server.server->CreateDataSink(kDataSinkImage));
    if (!sink) {
      throw ToolError(kExitImage, server.label + " did not accept the image upload" +
                                      session.LastErrorSuffix(*server.server))
          .WithErrorCode(server.server->GetLastError());
    }
    try {
      out = Send(session, server, *sink, image, "image", kExitImage, progress);
    } catch (const ToolError& e) {
      sink.reset();
      if (e.Status() != kExitInterrupted && e.Status() != kExitFolderChanged &&
          SendAgain(server, image, "image", progress, answers)) {
        continue;
      }
      throw;
    }
    const int state = sink->EndData();
    sink.reset();
    if (state == kSinkOpen) break;
    if (SendAgain(server, image, "image", progress, answers)) continue;
    throw ToolError(kExitImage, server.label + " did not accept the image: " +
                                    UploadFailure(session, *server.server, state))
        .WithResult(state)
        .WithErrorCode(server.server->GetLastError());
  }
  int jobId = -1;
  const int result = properties.GetInt(kPropUserJobId, &jobId);
  if (result != kPropertyDone || jobId < 0) {
    throw ToolError(kExitImage, server.label + " took the image but gave no job id");
  }
  out.jobId = jobId;
  return out;
}

UploadResult UploadLabel(Session& session, OpenedServer& server, ByteSource& label,
                         ProgressMeter::Mode progress, int jobId) {
  UploadResult out;
  int state = kSinkUploadFailed;
  for (int answers = 0;;) {
    // CreateDataSink(kDataSinkLabel) hands out a LabelSink for the current job.
    std::unique_ptr<LabelSink> sink(
        jobId < 0 ? static_cast<LabelSink*>(server.server->CreateDataSink(kDataSinkLabel))
                  : server.server->CreateLabelSinkFor(jobId));
    if (!sink) {
      throw ToolError(kExitLabel, server.label + " did not accept the label upload" +
                                      session.LastErrorSuffix(*server.server));
    }
    LabelSink& labelSink = *sink;
    try {
      out = Send(session, server, labelSink, label, "label", kExitLabel, progress);
    } catch (const ToolError& e) {
      sink.reset();
      if (e.Status() != kExitInterrupted && SendAgain(server, label, "label", progress, answers)) {
        continue;
      }
      throw;
    }
    state = labelSink.EndData();
    out.labelResult = labelSink.CheckLabelReply();
    sink.reset();
    if (state == kSinkOpen || !SendAgain(server, label, "label", progress, answers)) break;
  }
  if (out.labelResult != kLabelAdded) {
    // A refusing reply is said by its status line, a silent server as the time-out; a success
    // reply by what its label answer said.
    const std::string answer = Session::ServerAnswer(*server.server);
    throw ToolError(kExitLabel, "label refused: " +
                                    (answer.empty() ? LabelResultWords(out.labelResult) : answer))
        .WithResult(out.labelResult);
  }
  if (state != kSinkOpen) {
    throw ToolError(kExitLabel, "the label upload failed: " +
                                    UploadFailure(session, *server.server, state))
        .WithResult(state)
        .WithErrorCode(server.server->GetLastError());
  }
  return out;
}

WatchResult FollowJob(const WatchOptions& options, const StatusQuery& query,
                      const std::function<void(int, double)>& onChange) {
  using Clock = std::chrono::steady_clock;
  const auto start = Clock::now();
  const auto since = [&](Clock::time_point t) {
    return std::chrono::duration<double>(Clock::now() - t).count();
  };
  WatchResult out;
  auto lastChange = start;
  int failures = 0;
  bool first = true;
  // A signal ends the process at once, in a query or between two.
  InterruptibleWait wait;
  for (;;) {
    std::string why;
    const std::optional<int> status = query(why);
    if (!status) {
      if (++failures >= kWatchQueryTries) {
        throw ToolError(kExitQuery, why + " (" + std::to_string(kWatchQueryTries) +
                                        " status queries in a row failed)");
      }
    } else {
      failures = 0;
      if (first || *status != out.status) {
        out.status = *status;
        lastChange = Clock::now();
        onChange(*status, since(start));
        first = false;
      }
      if (JobStatusIsFinal(*status)) {
        out.ended = true;
        break;
      }
      if (since(lastChange) >= options.settle) {
        out.settled = true;
        break;
      }
    }
    if (since(start) + options.interval > options.timeLimit) {
      out.timedOut = true;
      break;
    }
    std::this_thread::sleep_for(std::chrono::duration<double>(options.interval));
  }
  out.seconds = since(start);
  return out;
}

}  // namespace tavonet::tool
