// SPDX-License-Identifier: MIT
// Burn jobs of the simulator and their spool files.
#include "job_store.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fstream>

#include <nlohmann/json.hpp>

namespace tavonet::sim {
namespace {

// Streams each upload into a temporary file while hashing it, then renames it into a job folder
// and records the job in memory and in a JSON manifest. Job status is not stored: it is worked out
// from the job's timestamps on each query, so no timer thread is needed. JobStore's mutex guards
// the job map and the id counter, and methods ending in Locked expect it to be held. This counter
// is shared by all uploads and keeps their temporary names apart within the process.
std::atomic<unsigned> uploadCounter{0};

// A job that announced a label waits at most this many steps for it.
constexpr int kLabelWaitSteps = 10;

}  // namespace

SpoolUpload::SpoolUpload(const std::string& folder) : folder_(folder) {}

// An upload dropped at any point cleans up here. A successful CommitTo has already emptied
// tempPath_, so the committed file is not touched.
SpoolUpload::~SpoolUpload() {
  if (fd_ >= 0) ::close(fd_);
  if (!tempPath_.empty()) ::unlink(tempPath_.c_str());
}

bool SpoolUpload::Open(std::string& error) {
  if (folder_.empty()) return true;
  tempPath_ = folder_ + "/.upload-" + std::to_string(::getpid()) + "-" +
              std::to_string(uploadCounter.fetch_add(1)) + ".part";
  fd_ = ::open(tempPath_.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
  if (fd_ < 0) {
    error = std::string("cannot create a spool file: ") + std::strerror(errno);
    // Forgetting the name keeps the destructor from unlinking a file this object did not create,
    // as when O_EXCL finds the name taken.
    tempPath_.clear();
    return false;
  }
  return true;
}

bool SpoolUpload::Write(const char* data, std::size_t length) {
  sha_.Update(data, length);
  size_ += length;
  // Without a spool folder fd_ stays -1 and the loop is skipped, leaving just the hash and the
  // count. A short write goes on from where it stopped, and EINTR is retried.
  while (fd_ >= 0 && length > 0) {
    ssize_t n = ::write(fd_, data, length);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    data += n;
    length -= static_cast<std::size_t>(n);
  }
  return true;
}

bool SpoolUpload::CommitTo(const std::string& path) {
  if (folder_.empty()) return true;
  if (fd_ >= 0) {
    // The close can report a late write error, so it is checked before the rename. fd_ is reset
    // either way so that the destructor does not close it twice; on failure tempPath_ stays set
    // and the file is removed there.
    bool ok = ::close(fd_) == 0;
    fd_ = -1;
    if (!ok) return false;
  }
  if (::rename(tempPath_.c_str(), path.c_str()) != 0) return false;
  tempPath_.clear();
  return true;
}

JobStore::JobStore(std::string spoolFolder, int firstJobId, std::chrono::milliseconds step,
                   bool failJobs, int foreignJobs)
    : spool_(std::move(spoolFolder)),
      firstId_(firstJobId),
      nextId_(firstJobId),
      foreignJobs_(foreignJobs),
      step_(step),
      failJobs_(failJobs) {
  // No lock is needed yet, as no other thread can have the object during construction.
  AddForeignJobsLocked();
}

void JobStore::Restart() {
  std::lock_guard<std::mutex> guard(lock_);
  jobs_.clear();
  // Ids repeat from here on, so a new job can meet the folder of an earlier one;
  // MakeJobFolderLocked then picks a suffixed name.
  nextId_ = firstId_;
  AddForeignJobsLocked();
}

void JobStore::AddForeignJobsLocked() {
  const auto now = std::chrono::steady_clock::now();
  // The top int value is never handed out, so nextId_++ cannot overflow. A negative first id
  // yields no foreign jobs.
  for (int i = 0; i < foreignJobs_ && nextId_ >= 0 && nextId_ < 0x7FFFFFFF; ++i) {
    JobSettings settings;
    settings.user = kForeignUser;
    jobs_.emplace(nextId_++, Job{settings, StoredFile{"foreign.tvg", 0, ""}, std::nullopt, now,
                                 std::nullopt, ""});
  }
}

// Lets mkdir itself test whether a name is free. For id 7 it tries job-7, job-7.2, job-7.3 and so
// on up to job-7.1000; an error other than EEXIST ends the search at once.
bool JobStore::MakeJobFolderLocked(int id, std::string& folder, std::string& error) {
  const std::string base = spool_ + "/job-" + std::to_string(id);
  for (int run = 1; run <= 1000; ++run) {
    folder = run == 1 ? base : base + "." + std::to_string(run);
    if (::mkdir(folder.c_str(), 0700) == 0) return true;
    if (errno != EEXIST) break;
  }
  error = "cannot create " + folder + ": " + std::strerror(errno);
  return false;
}

int JobStore::AddJob(const JobSettings& settings, const StoredFile& image, SpoolUpload& upload,
                     std::string& error) {
  std::lock_guard<std::mutex> guard(lock_);
  if (nextId_ < 0 || nextId_ == 0x7FFFFFFF) {
    error = "job ids exhausted";
    return -1;
  }
  // The id is spent even when a later step fails: if job 7 cannot be written, the next job is 8.
  const int id = nextId_++;
  Job job{settings, image, std::nullopt, std::chrono::steady_clock::now(), std::nullopt, ""};
  if (!spool_.empty()) {
    if (!MakeJobFolderLocked(id, job.folder, error)) return -1;
    if (!upload.CommitTo(job.folder + "/image.tvg")) {
      error = "cannot move the image into " + job.folder;
      return -1;
    }
    if (!WriteManifestLocked(id, job, error)) return -1;
  }
  // The job enters the map after its files are in place, so a failed AddJob leaves no job that
  // StatusOf could find.
  jobs_.emplace(id, std::move(job));
  while (jobs_.size() > kMaxJobs) jobs_.erase(jobs_.begin());
  return id;
}

LabelOutcome JobStore::AddLabel(int jobId, const std::string& user, const StoredFile& label,
                                SpoolUpload& upload, std::string& error) {
  std::lock_guard<std::mutex> guard(lock_);
  auto it = jobs_.find(jobId);
  // A foreign job (no image of its own) takes no label, whoever asks.
  if (it == jobs_.end() || it->second.settings.user != user || it->second.image.sha256.empty()) {
    return LabelOutcome::kWrongId;
  }
  Job& job = it->second;
  const auto now = std::chrono::steady_clock::now();
  // Taken before the label is stored, because StatusLocked looks at the label too. A rejected
  // label is never committed, so its temporary file goes with the upload object.
  int status = StatusLocked(job, now);
  if (job.label || (status != kJobQueued && status != kJobBurning)) return LabelOutcome::kNotAdded;
  if (!spool_.empty() && !upload.CommitTo(job.folder + "/label.bmp")) {
    error = "cannot move the label into the job folder";
    return LabelOutcome::kNotAdded;
  }
  job.label = label;
  // A job that waited for its label starts now; one already running keeps its clock.
  if (status == kJobQueued) job.labelled = now;
  if (!spool_.empty() && !WriteManifestLocked(jobId, job, error)) return LabelOutcome::kNotAdded;
  return LabelOutcome::kAdded;
}

std::optional<int> JobStore::StatusOf(int jobId) {
  std::lock_guard<std::mutex> guard(lock_);
  auto it = jobs_.find(jobId);
  if (it == jobs_.end()) return std::nullopt;
  return StatusLocked(it->second, std::chrono::steady_clock::now());
}

// Counts whole steps since the start time. With a 500 ms step and no label announced, a job is
// queued until 500 ms, burning until 1000 ms, then done, or failed with failJobs_. A stored label
// adds the printing state from 1000 to 1500 ms.
int JobStore::StatusLocked(const Job& job, std::chrono::steady_clock::time_point now) const {
  const bool labelAnnounced = (job.settings.burnSetting & 1) != 0;
  auto start = job.created;
  if (job.labelled) {
    start = *job.labelled;
  } else if (labelAnnounced && !job.label) {
    if (now - job.created < step_ * kLabelWaitSteps) return kJobQueued;
    // Puts the start nine steps after creation, so that one step has already passed when the wait
    // ends. With 500 ms steps the wait ends at 5000 ms, the start is 4500 ms, and the job is
    // burning at once.
    start = job.created + step_ * (kLabelWaitSteps - 1);
  }
  // A zero or negative step would break the division; 1000 steps puts the job straight into its
  // final state.
  const auto steps = step_.count() <= 0 ? 1000 : (now - start) / step_;
  if (steps < 1) return kJobQueued;
  if (steps < 2) return kJobBurning;
  if (failJobs_) return kJobFailed;
  if (job.label && steps < 3) return kJobPrintingLabel;
  return kJobDone;
}

bool JobStore::WriteManifestLocked(int id, const Job& job, std::string& error) {
  auto describe = [](const StoredFile& f) {
    return nlohmann::json{{"name", f.name}, {"size", f.size}, {"sha256", f.sha256}};
  };
  nlohmann::json doc{{"id", id},
                     {"user", job.settings.user},
                     {"copies", job.settings.copies},
                     {"burn_setting", job.settings.burnSetting},
                     {"image", describe(job.image)},
                     {"label", job.label ? describe(*job.label) : nlohmann::json()}};
  if (job.settings.approxSize) doc["approx_size"] = *job.settings.approxSize;
  const std::string& folder = job.folder;
  const std::string temp = folder + "/.job.json.part";
  {
    std::ofstream out(temp, std::ios::trunc);
    // The replace handler substitutes bytes that are not valid UTF-8; the default one would throw
    // on such a user or file name.
    out << doc.dump(2, ' ', true, nlohmann::json::error_handler_t::replace) << "\n";
    if (!out) {
      error = "cannot write " + temp;
      return false;
    }
  }
  if (::rename(temp.c_str(), (folder + "/job.json").c_str()) != 0) {
    error = "cannot write the manifest of job " + std::to_string(id);
    return false;
  }
  return true;
}

}  // namespace tavonet::sim
