// SPDX-License-Identifier: MIT
// Burn jobs of the simulator: the spool of uploaded images and labels (size and SHA-256 of
// each) and the job status, which advances on a timer.
#ifndef TAVONET_SIM_JOB_STORE_H
#define TAVONET_SIM_JOB_STORE_H

#include <chrono>
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

#include "crypto.h"

namespace tavonet::sim {

// Job status values sent as "tn_ext_job_status".
enum JobStatus : int {
  kJobQueued = 1,         // accepted; waits one step, or for its label when one was announced
  kJobBurning = 2,
  kJobPrintingLabel = 3,  // only for a job with a label
  kJobDone = 4,
  kJobFailed = 5,         // with --fail-jobs, after burning
};

// One upload body on its way into the spool: counts, hashes and (with a spool folder) writes
// the bytes to a private temporary file. Not thread-safe; one per request.
class SpoolUpload {
 public:
  // `folder` empty: nothing is written, only counted and hashed.
  explicit SpoolUpload(const std::string& folder);
  ~SpoolUpload();  // removes the temporary file unless it was committed
  SpoolUpload(const SpoolUpload&) = delete;
  SpoolUpload& operator=(const SpoolUpload&) = delete;

  // False when the temporary file could not be created; `error` says why.
  bool Open(std::string& error);
  // False when the bytes could not be written (disk full).
  bool Write(const char* data, std::size_t length);
  std::uint64_t Size() const { return size_; }
  // Ends the hash; call once, after the last Write.
  std::string FinishHash() { return sha_.HexDigest(); }
  // Moves the file to `path`; false when that fails. No-op without a spool folder.
  bool CommitTo(const std::string& path);

 private:
  std::string folder_;
  std::string tempPath_;
  int fd_ = -1;
  std::uint64_t size_ = 0;
  Sha256Stream sha_;
};

struct StoredFile {
  std::string name;    // upload name from the request target
  std::uint64_t size = 0;
  std::string sha256;  // 64 lower-case hex digits
};

// What a label upload came to.
enum class LabelOutcome {
  kAdded,     // "LABEL_ADDED"
  kWrongId,   // "WRONG_LABEL_ID": no such job, or a job of another user
  kNotAdded,  // "LABEL_NOT_ADDED": the job has a label already or is past burning
};

struct JobSettings {
  std::string user;
  int copies = 1;
  std::uint64_t burnSetting = 0;          // bit 0: a label will follow
  std::optional<std::uint64_t> approxSize;  // "tn_ext_appr_img_size", when sent
};

// All jobs, safe from any thread. Each job's folder in the spool is "job-<id>" holding
// image.tvg, label.bmp and job.json (user, copies, burn setting, name, size and sha256 of
// image and label); "job-<id>.2", ".3" ... when an earlier run of the same id left its folder.
class JobStore {
 public:
  // Jobs kept in memory; beyond this the oldest are forgotten (their spool files stay).
  static constexpr std::size_t kMaxJobs = 10000;
  // The owner of the jobs made by `foreignJobs`: no login can burn as it.
  static constexpr const char* kForeignUser = "another-client";

  // `foreignJobs` jobs of kForeignUser exist from the start (ids from firstJobId, no spool
  // files), as another client's uploads.
  JobStore(std::string spoolFolder, int firstJobId, std::chrono::milliseconds step, bool failJobs,
           int foreignJobs = 0);

  // A server restart that loses the job list: every job is forgotten (spool files stay), ids
  // start again from firstJobId and the foreign jobs are made anew.
  void Restart();

  const std::string& SpoolFolder() const { return spool_; }
  // Creates a job from a finished image upload; returns its id, or -1 when its spool files
  // could not be written (`error` says why).
  int AddJob(const JobSettings& settings, const StoredFile& image, SpoolUpload& upload,
             std::string& error);
  // Attaches a finished label upload to job `jobId` of `user`.
  LabelOutcome AddLabel(int jobId, const std::string& user, const StoredFile& label,
                        SpoolUpload& upload, std::string& error);
  // The job's status now, or nothing for an unknown job.
  std::optional<int> StatusOf(int jobId);

 private:
  struct Job {
    JobSettings settings;
    StoredFile image;
    std::optional<StoredFile> label;
    std::chrono::steady_clock::time_point created;
    std::optional<std::chrono::steady_clock::time_point> labelled;
    std::string folder;  // in the spool; empty without one
  };
  void AddForeignJobsLocked();
  // Makes a fresh folder for job `id` in the spool; false with `error` set.
  bool MakeJobFolderLocked(int id, std::string& folder, std::string& error);
  int StatusLocked(const Job& job, std::chrono::steady_clock::time_point now) const;
  bool WriteManifestLocked(int id, const Job& job, std::string& error);

  std::mutex lock_;
  std::string spool_;
  int firstId_;
  int nextId_;
  int foreignJobs_;
  std::chrono::milliseconds step_;
  bool failJobs_;
  std::map<int, Job> jobs_;
};

}  // namespace tavonet::sim

#endif  // TAVONET_SIM_JOB_STORE_H
