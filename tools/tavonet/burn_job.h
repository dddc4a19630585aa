// SPDX-License-Identifier: GPL-2.0-or-later
// The steps of a burn job through the plug-in: the image upload, the label upload, and
// following the job's status.
#ifndef TAVONET_TOOLS_TAVONET_BURN_JOB_H
#define TAVONET_TOOLS_TAVONET_BURN_JOB_H

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "progress.h"
#include "session.h"

namespace tavonet::tool {

// Bytes to upload, read piece by piece.
class ByteSource {
 public:
  virtual ~ByteSource() = default;
  virtual uint64_t Size() const = 0;
  // Fills up to max bytes; 0 at the end. Throws ToolError when the data cannot be read.
  virtual size_t Read(char* buffer, size_t max) = 0;
  // Back to the first byte, for sending the data once more; false when that cannot be done.
  virtual bool Rewind() { return false; }
};

// A regular, non-empty file. Throws ToolError (kExitUsage) when it is not one.
class FileSource : public ByteSource {
 public:
  explicit FileSource(const std::string& path);
  ~FileSource() override;
  FileSource(const FileSource&) = delete;
  FileSource& operator=(const FileSource&) = delete;
  uint64_t Size() const override { return size_; }
  size_t Read(char* buffer, size_t max) override;
  bool Rewind() override;
  // The first bytes of the file (for a format check), without moving the read position.
  std::string Head(size_t count) const;
  // Whether the open file's size or modification time differs from when it was opened.
  bool ChangedSinceOpened() const;

 private:
  std::string path_;
  int fd_ = -1;
  uint64_t size_ = 0;
  int64_t mtimeNs_ = 0;
};

class MemorySource : public ByteSource {
 public:
  explicit MemorySource(const std::vector<uint8_t>& data) : data_(data) {}
  uint64_t Size() const override { return data_.size(); }
  size_t Read(char* buffer, size_t max) override;
  bool Rewind() override {
    offset_ = 0;
    return true;
  }

 private:
  const std::vector<uint8_t>& data_;
  size_t offset_ = 0;
};

// Another source read at the pace TAVONET_BURN_PACE_MS asks for (a pause of that many
// milliseconds before each piece; none by default), so that tests can interrupt an upload or
// change a folder mid-way.
class PacedSource : public ByteSource {
 public:
  explicit PacedSource(ByteSource& source);
  uint64_t Size() const override { return source_.Size(); }
  size_t Read(char* buffer, size_t max) override;
  bool Rewind() override { return source_.Rewind(); }

 private:
  ByteSource& source_;
  int paceMs_ = 0;
};

// What an upload did.
struct UploadResult {
  uint64_t bytes = 0;
  double seconds = 0;
  int jobId = -1;        // image: the job id the server gave
  int labelResult = -1;  // label: CheckLabelReply
};

// Prepares the next job of size bytes: copies, the approximate size, and when withLabel the sink
// type list announcing a label. Throws ToolError: kExitQuery when a property is refused (or
// there are no properties), kExitLabel when withLabel and the server does not print labels or
// refuses the list.
void PrepareJob(OpenedServer& server, uint64_t size, int copies, bool withLabel);

// Prepares the job (PrepareJob), then uploads the image in 64 KiB pieces with progress on
// standard error. Throws ToolError: as PrepareJob, and kExitImage when the upload fails or
// yields no job id.
UploadResult UploadImage(Session& session, OpenedServer& server, ByteSource& image, int copies,
                         bool withLabel, ProgressMeter::Mode progress);

// Uploads the label bitmap for job jobId, or with -1 for the job the image upload created.
// Throws ToolError (kExitLabel) when the upload fails or the server does not answer
// "LABEL_ADDED".
UploadResult UploadLabel(Session& session, OpenedServer& server, ByteSource& label,
                         ProgressMeter::Mode progress, int jobId = -1);

struct WatchOptions {
  double interval = 1.0;     // seconds between two status queries
  double timeLimit = 600.0;  // seconds in all
  double settle = 30.0;      // stop once the status has not changed for this long
};

struct WatchResult {
  int status = -1;
  bool ended = false;     // a final status (done or failed) was reached
  bool settled = false;   // the status stopped changing for WatchOptions::settle
  bool timedOut = false;  // the time limit passed first
  double seconds = 0;
};

// One status query: the job's status, or nullopt with why set when the query failed.
using StatusQuery = std::function<std::optional<int>(std::string& why)>;

// Queries a job's status every interval and calls onChange(status, seconds) for the first value
// and each change, until the status is final, stops changing for settle, or the time limit
// comes. ToolError (kExitQuery, the last why) after three failed queries in a row. A signal
// ends the process at once (InterruptibleWait).
WatchResult FollowJob(const WatchOptions& options, const StatusQuery& query,
                      const std::function<void(int, double)>& onChange);

}  // namespace tavonet::tool

#endif  // TAVONET_TOOLS_TAVONET_BURN_JOB_H
