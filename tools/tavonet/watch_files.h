// The file side of `tavonet watch`: which names in a hot folder are images, where an image's
// label comes from, SHA-256 of files, receipts written atomically, and moves that never replace
// a file.
#ifndef TAVONET_TOOLS_TAVONET_WATCH_FILES_H
#define TAVONET_TOOLS_TAVONET_WATCH_FILES_H

#include <nlohmann/json.hpp>

#include <cstdint>
#include <optional>
#include <string>

namespace tavonet::tool::watch {

// Names that are never taken: starting with "." or ending in ".part" or ".tmp".
bool IsIgnoredName(const std::string& name);
// A label bitmap (".bmp", any case): never taken as an image.
bool IsLabelName(const std::string& name);
// Whether a name in the hot folder is an image to burn (neither ignored nor a label).
bool IsImageName(const std::string& name);
// The name without its last extension ("disc.iso" -> "disc"; "disc" -> "disc").
std::string StemOf(const std::string& name);
// The name with "-N" before its last extension ("disc.iso", 2 -> "disc-2.iso").
std::string NumberedName(const std::string& name, int n);

// Where labels come from (--label-from): "beside" (NAME.bmp beside the image, the default),
// "none", or a path in which "{name}" stands for the image's name without its extension (a
// path without "{name}" is one label for every image; relative paths start at the hot folder).
struct LabelRule {
  enum Kind { kBeside, kNone, kPath } kind = kBeside;
  std::string path;
};
// "" counts as "beside".
LabelRule ParseLabelRule(const std::string& text);
// The label file for image `name` by a kPath rule (hot folder `dir`); "" for other kinds.
std::string LabelPathFor(const LabelRule& rule, const std::string& dir, const std::string& name);

// SHA-256 of a file as 64 lower-case hex digits, and its size. Throws ToolError (kExitUsage)
// when it cannot be read.
std::string Sha256OfFile(const std::string& path, uint64_t* size);

// The time now in UTC as "YYYY-MM-DDTHH:MM:SS.mmmZ".
std::string UtcNow();

// Writes value to dir/name through a temporary file that is synced and renamed over it, then
// syncs the folder. Throws ToolError (kExitInternal) with the reason.
void WriteJsonFile(const std::string& dir, const std::string& name, const nlohmann::json& value);
// The JSON a file holds, or nullopt when it cannot be read or parsed.
std::optional<nlohmann::json> ReadJsonFile(const std::string& path);

// Renames from to `to` unless `to` exists. 0, or the errno of the failure (EEXIST when taken).
int MoveNoReplace(const std::string& from, const std::string& to);
// Syncs a folder so that renames in it last.
void SyncFolder(const std::string& dir);

bool Exists(const std::string& path);

}  // namespace tavonet::tool::watch

#endif  // TAVONET_TOOLS_TAVONET_WATCH_FILES_H
