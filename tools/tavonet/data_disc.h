// SPDX-License-Identifier: GPL-2.0-or-later
// The tool's side of data discs: the options a folder is made into discs with, its plan with
// each skipped entry said on standard error, one disc's image as the bytes an upload or an
// output file reads, and the facts of each disc for reports (and for labels).
#ifndef TAVONET_TOOLS_TAVONET_DATA_DISC_H
#define TAVONET_TOOLS_TAVONET_DATA_DISC_H

#include <nlohmann/json.hpp>

#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include "burn_job.h"
#include "discimage/disc_image.h"
#include "discimage/folder_plan.h"

namespace tavonet::tool {

// What the command line says about the discs a folder is made into.
struct DiscOptions {
  std::string volumeId;   // --volume-id ("" = the folder's name, made fit)
  bool followLinks = false;
  std::string medium;     // --medium ("" = one disc of any size)
  std::string date;       // --date ("" = SOURCE_DATE_EPOCH, else now)
};

// The environment variable that makes images reproducible when no --date is given.
constexpr char kSourceDateEpoch[] = "SOURCE_DATE_EPOCH";

// A date for --date or SOURCE_DATE_EPOCH: seconds since 1970 (digits), YYYY-MM-DD (midnight
// UTC) or YYYY-MM-DDTHH:MM:SSZ, from 1970 to 2155 (the last year ISO 9660 records hold).
// nullopt with *why set otherwise.
std::optional<int64_t> ParseImageDate(const std::string& text, std::string* why);

// The library's options from the command line's. Throws ToolError (kExitUsage) for a medium or
// date that is not one ("--medium: ...", "SOURCE_DATE_EPOCH: ...").
discimage::ImageOptions ImageOptionsFrom(const DiscOptions& options);

// Walks dir and divides it into discs. Each entry skipped or shown otherwise is one
// "tavonet: PATH: WHY" line on standard error. Throws ToolError (kExitUsage) with the plan's
// error when the folder cannot be made into discs.
std::unique_ptr<discimage::FolderPlan> PlanFolder(const std::string& dir,
                                                  const DiscOptions& options);

// The notes of a plan as JSON: [{"path", "note"}].
nlohmann::json NotesJson(const discimage::FolderPlan& plan);

// "disc 2 of 3" for a set, "" for a single disc.
std::string DiscName(const discimage::DiscFacts& facts);

// One disc's facts as JSON: disc, discs, volume_id, files, file_bytes, image_bytes,
// image_sha256 and manifest_sha256 (null until the image was read whole).
nlohmann::json DiscJson(const discimage::DiscFacts& facts);

// One disc of a plan read as bytes: Read throws ToolError (kExitFolderChanged, the disc's name
// and the path that changed) when the image cannot be made whole, and gives 0 only once it was.
class DiscSource : public ByteSource {
 public:
  // Starts making the disc; throws ToolError (kExitFolderChanged) when libisofs refuses.
  DiscSource(const discimage::FolderPlan& plan, int disc);
  uint64_t Size() const override { return image_.Size(); }
  size_t Read(char* buffer, size_t max) override;
  bool Rewind() override { return image_.Rewind(); }
  // The disc's facts; with the image's and the manifest's SHA-256 once Read gave 0.
  const discimage::DiscFacts& Facts() const { return image_.Facts(); }

 private:
  [[noreturn]] void Fail() const;
  discimage::DiscImage image_;
};

}  // namespace tavonet::tool

#endif  // TAVONET_TOOLS_TAVONET_DATA_DISC_H
