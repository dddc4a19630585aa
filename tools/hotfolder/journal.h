// SPDX-License-Identifier: GPL-2.0-or-later
// The journal: one file per image in .work/, the one record of its state. Each write goes to a
// temporary file that is synced, renamed over the journal, and the folder synced (as Maildir
// delivers), so a crash leaves either the old record or the new one, never half of one.
// The journal becomes the receipt: once final it moves beside the image as NAME.json.
#ifndef TAVONET_TOOLS_HOTFOLDER_JOURNAL_H
#define TAVONET_TOOLS_HOTFOLDER_JOURNAL_H

#include <nlohmann/json.hpp>

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "image_state.h"

namespace tavonet::hotfolder {

// One job status the server reported, with the time it was first seen.
struct StatusSeen {
  int status = -1;
  std::string text;  // "2 (burning)"
  std::string at;    // UTC, "YYYY-MM-DDTHH:MM:SS.mmmZ"
};

// The label of an image: artwork beside it (moved into .work/ with it), or a path of
// --label-from (read where it is). A BMP goes up as it is; other artwork is rendered before the
// upload into .work/ (RenderedLabelName), and that bitmap goes up.
struct LabelRecord {
  std::string file;    // "file": the name in .work/ (beside) or the path (--label-from)
  std::string source;  // "source": "beside" or "--label-from"
  std::string format;  // "format": the artwork's ("BMP", "SVG", ...), once read; "" before
  std::string sha256;  // "sha256": of the bitmap sent, once made for its upload
  uint64_t bytes = 0;  // "bytes"
  bool sent = false;   // "sent": the server answered "LABEL_ADDED"
  int labelResult = -1;  // "label_result": CheckLabelReply of the last label upload
};

// Where a final image, its label and its receipt go ("final"): chosen once, before the first
// move, so that a restart finishes the same moves.
struct FinalPlace {
  std::string folder;   // "folder": "done", "failed" or "uncertain"
  std::string image;    // "image": the image's name there
  std::string receipt;  // "receipt": the receipt's name there
  std::string label;    // "label": the label's name there ("" without one beside)
};

// One disc of a folder's set as its plan divided it.
struct PlannedDisc {
  std::string volumeId;     // "volume_id"
  uint64_t files = 0;       // "files": the regular files it holds
  uint64_t fileBytes = 0;   // "file_bytes": their bytes
  uint64_t imageBytes = 0;  // "image_bytes": the exact size of its image
  bool operator==(const PlannedDisc& o) const {
    return volumeId == o.volumeId && files == o.files && fileBytes == o.fileBytes &&
           imageBytes == o.imageBytes;
  }
};

// A folder taken as a set of data discs ("folder"). Its discs go up one at a time, in order;
// the entry's fields of a run (state, job_id, statuses, image_sha256, label, ...) are those of
// the disc under way, and each disc keeps its own in its record once it ended. In JSON,
// "discs" lists every disc of the plan: its planned facts with its run's fields, or "state":
// "not-sent" for a disc no run began.
struct FolderRecord {
  std::string medium;           // "medium": as configured; "" for none (one disc of any size)
  uint64_t discBytes = 0;       // "disc_bytes": each disc's capacity; 0 for any size
  std::optional<int64_t> date;  // "date": SOURCE_DATE_EPOCH when it was taken, every image of
                                // the set made from it (reproducible); null: each image dated as
                                // it is made
  std::string treeSha256;       // "tree_sha256": the tree as first planned; "" before
  std::vector<PlannedDisc> planned;     // "discs": empty before the plan
  std::vector<nlohmann::json> records;  // each disc's run fields once it ended; null before
  int disc = 0;                 // "disc": the disc under way, from 1; 0 before the plan
  bool ended = false;           // "ended": the folder's outcome was decided from its discs
  nlohmann::json notes = nlohmann::json::array();  // "notes": [{path, note}]: entries the walk
                                                   // left out or shortened

  int Discs() const { return static_cast<int>(planned.size()); }
};

// What an entry is, as the queue and the runs show it: an image, or a folder with the disc it is
// at.
struct ItemKind {
  bool folder = false;
  int disc = 0;   // the folder's disc under way, from 1; 0 before it was divided into discs
  int discs = 0;  // the discs of its set; 0 likewise
};

// The record of one image, or of a folder ("kind": "folder"). Its JSON form is the receipt:
// each field under the name in quotes; image_sha256, manifest_sha256, upload, job_id,
// accepted_by, last_error, final_status, reason, result_codes, ended_at and final are absent
// until they are known.
struct JournalEntry {
  std::string image;          // "image": the name it was dropped under
  std::string server;         // "server": the --server text
  std::string user;           // "user"
  int copies = 1;             // "copies"
  std::string takenAt;        // "taken_at"
  ImageState state = ImageState::kTaken;  // "state": StateName
  std::string stateAt;        // "state_at": when the state was entered

  // The image as taken (before its upload) and as its last upload read it.
  uint64_t takenBytes = 0;      // "taken_bytes": size when taken
  int64_t takenMtimeNs = 0;     // "taken_mtime_ns": modification time when taken
  std::string imageSha256;      // "image_sha256": SHA-256 of the bytes uploaded (one pass)
  uint64_t imageBytes = 0;      // "image_bytes": bytes uploaded
  std::string manifestSha256;   // "manifest_sha256": a disc's, the manifest it holds

  std::optional<LabelRecord> label;  // "label": null without one

  int uploadAttempts = 0;       // "upload_attempts": uploads begun
  int retries = 0;              // "retries": temporary failures waited out
  std::string lastError;        // "last_error": the last temporary failure, "" after none
  nlohmann::json upload;        // "upload": {started_at, seconds, bytes, bytes_per_second}

  int jobId = -1;               // "job_id": the server's job id once accepted (-1 before)
  std::string acceptedBy;       // "accepted_by": the server (name and address) that accepted it
  std::vector<StatusSeen> statuses;  // "statuses": each job status change, in order
  bool outageWhileFollowing = false;  // "outage_while_following": a status query found the
                                      // server unreachable after the job was accepted, or
                                      // the watcher did not look at the job for a while
  // "unobserved_seconds": the longest time the watcher did not look at the followed job, when
  // it counted as an outage; absent when 0, null (nullopt) when that time cannot be known (a
  // job resumed after a reboot, or where the last watcher left no heartbeat).
  std::optional<double> unobservedSeconds = 0.0;
  int finalStatus = -1;         // "final_status", "final_status_text": the job's last status

  std::string reason;           // "reason": why failed or uncertain
  nlohmann::json resultCodes;   // "result_codes": exit status, login result, client error, ...
  std::string endedAt;          // "ended_at"
  std::optional<FinalPlace> final;  // "final": where it goes once final
  std::optional<FolderRecord> folder;  // "folder" (and "kind": "folder"): a folder's discs
  nlohmann::json extra;         // fields of a newer writer, kept as they are

  // The bytes its upload sends: the disc under way's image for a folder once planned, else
  // the size taken (a folder's files).
  uint64_t UploadBytes() const;
  ItemKind Kind() const;
  // The fields of the run under way (state to ended_at, server, label, label_error), as a
  // disc's record holds them.
  nlohmann::json RunJson() const;
  nlohmann::json ToJson() const;
  // nullopt when value lacks "image" or "state", or names an unknown state.
  static std::optional<JournalEntry> FromJson(const nlohmann::json& value);
};

// The journals of one .work/ folder.
class Journal {
 public:
  // workDir: the .work/ folder (it must exist).
  explicit Journal(std::string workDir);

  // Writes entry as the journal of entry.image: tmp, fsync, rename, fsync of the folder. False
  // with *why (when not null) set to the reason ("cannot write ...: No space left on device");
  // the previous record then stays as it was.
  bool Write(const JournalEntry& entry, std::string* why = nullptr) const;
  // The journal of image; nullopt when there is none or it cannot be read.
  std::optional<JournalEntry> Read(const std::string& image) const;
  // Every journal in the folder: images in order of their taken_at. Unreadable files are listed
  // in *unreadable (file names) when it is not null; temporary files are removed.
  std::vector<JournalEntry> ReadAll(std::vector<std::string>* unreadable = nullptr) const;
  // Removes the journal of image (and its temporary file), then syncs the folder.
  void Remove(const std::string& image) const;

  // The journal file's path for image.
  std::string PathOf(const std::string& image) const;
  const std::string& Dir() const { return dir_; }

 private:
  std::string dir_;
};

// Writes text to dir/name through dir/tempName: write, fsync, rename, fsync of the folder.
// False with *why (when not null) set on failure, the temporary file removed.
bool WriteFileAtomically(const std::string& dir, const std::string& name,
                         const std::string& tempName, const std::string& text, std::string* why);

// The time now in UTC as "YYYY-MM-DDTHH:MM:SS.mmmZ".
std::string UtcNow();

}  // namespace tavonet::hotfolder

#endif  // TAVONET_TOOLS_HOTFOLDER_JOURNAL_H
