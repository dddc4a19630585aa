// SPDX-License-Identifier: GPL-2.0-or-later
// Data disc options, plans and images for the commands.
#include "data_disc.h"

#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <ctime>

#include "discimage/medium.h"
#include "text.h"
#include "tool_error.h"

namespace tavonet::tool {
namespace {

// 2155-12-31T23:59:59Z: ISO 9660 records a year as 1900 plus one byte.
constexpr int64_t kLatestDate = 5869583999;

// Empty text counts as no number, and so does a sign, a space or a point, so whatever passes can
// go to std::stoll without a parse error.
bool AllDigits(const std::string& text) {
  if (text.empty()) return false;
  for (const char c : text) {
    // The cast matters: isdigit is undefined for a negative char, which a byte above 127 can be.
    if (!std::isdigit(static_cast<unsigned char>(c))) return false;
  }
  return true;
}

nlohmann::json HashOrNull(const std::string& hex) {
  return hex.empty() ? nlohmann::json() : nlohmann::json(hex);
}

}  // namespace

// Digits alone are tried first, so 20240131 is taken as seconds (a day in August 1970), not as 31
// January 2024. *why is written only on failure.
std::optional<int64_t> ParseImageDate(const std::string& text, std::string* why) {
  const std::string expected =
      "'" + text + "' is not a date (seconds since 1970, YYYY-MM-DD or YYYY-MM-DDTHH:MM:SSZ)";
  if (AllDigits(text)) {
    // The length is tested first because std::stoll throws on a number too long for it; twelve
    // digits always fit.
    if (text.size() > 12 || std::stoll(text) > kLatestDate) {
      *why = "'" + text + "' is later than 2155, the last year a disc records";
      return std::nullopt;
    }
    return std::stoll(text);
  }
  struct tm parts {};
  char end = 0;
  int n = 0;
  if (text.size() == 10) {
    // The trailing %c catches a leftover character: "2024-1-15x" is ten long too, but gives n = 4
    // and is refused.
    n = std::sscanf(text.c_str(), "%4d-%2d-%2d%c", &parts.tm_year, &parts.tm_mon, &parts.tm_mday,
                    &end);
    if (n != 3) n = 0;
  } else if (text.size() == 20 && text[10] == 'T' && text[19] == 'Z') {
    n = std::sscanf(text.c_str(), "%4d-%2d-%2dT%2d:%2d:%2dZ%c", &parts.tm_year, &parts.tm_mon,
                    &parts.tm_mday, &parts.tm_hour, &parts.tm_min, &parts.tm_sec, &end);
    if (n != 6) n = 0;
  }
  // Kept because timegm rewrites parts: 2023-02-31 comes back as 3 March, and month 3 no longer
  // matches the given 2.
  const struct tm given = parts;
  parts.tm_year -= 1900;
  parts.tm_mon -= 1;
  // A failed scan becomes -1, which the test below refuses along with real dates before 1970.
  const time_t seconds = n == 0 ? -1 : timegm(&parts);
  // timegm moves a day 31 of a short month on; such a date is not one.
  const bool exact = seconds >= 0 && parts.tm_year + 1900 == given.tm_year &&
                     parts.tm_mon + 1 == given.tm_mon && parts.tm_mday == given.tm_mday &&
                     parts.tm_hour == given.tm_hour && parts.tm_min == given.tm_min &&
                     parts.tm_sec == given.tm_sec;
  // Indexing is in bounds: exact holds only for text of 10 or 20 characters. The dash tests refuse
  // "2024-1- 15", which sscanf accepts because %2d skips blanks.
  if (!exact || text[4] != '-' || text[7] != '-') {
    *why = expected;
    return std::nullopt;
  }
  // Only written dates get here; 2156-01-01 is 5869584000, one second past the limit.
  if (seconds > kLatestDate) {
    *why = "'" + text + "' is later than 2155, the last year a disc records";
    return std::nullopt;
  }
  return static_cast<int64_t>(seconds);
}

// The date option wins over the environment variable, which is then not even checked; a variable
// set to nothing counts as unset.
discimage::ImageOptions ImageOptionsFrom(const DiscOptions& options) {
  discimage::ImageOptions out;
  out.volumeId = options.volumeId;
  out.followLinks = options.followLinks;
  std::string why;
  if (!options.medium.empty() && !discimage::ParseMedium(options.medium, &out.discBytes, &why)) {
    throw ToolError(kExitUsage, "--medium: " + why);
  }
  if (!options.date.empty()) {
    out.date = ParseImageDate(options.date, &why);
    if (!out.date) throw ToolError(kExitUsage, "--date: " + why);
  } else if (const char* epoch = std::getenv(kSourceDateEpoch); epoch != nullptr && *epoch != 0) {
    // Only seconds here, as reproducible builds set it.
    out.date = AllDigits(epoch) ? ParseImageDate(epoch, &why) : std::nullopt;
    if (!out.date) {
      // When AllDigits refuses the value, ParseImageDate is not called and gives no reason, so the
      // message is made here.
      throw ToolError(kExitUsage, std::string(kSourceDateEpoch) + ": " +
                                      (why.empty() ? "'" + Printable(epoch) +
                                                         "' is not a number of seconds since 1970"
                                                   : why));
    }
  }
  return out;
}

std::unique_ptr<discimage::FolderPlan> PlanFolder(const std::string& dir,
                                                  const DiscOptions& options) {
  const discimage::ImageOptions imageOptions = ImageOptionsFrom(options);
  auto plan = std::make_unique<discimage::FolderPlan>(dir, imageOptions);
  // Notes are printed before the plan is checked, so they show even when the plan is then refused.
  for (const discimage::WalkNote& note : plan->Notes()) {
    const std::string path = dir + (dir.empty() || dir.back() == '/' ? "" : "/") + note.path;
    std::fprintf(stderr, "tavonet: %s: %s\n", Printable(path).c_str(), note.why.c_str());
  }
  if (!plan->Ok()) throw ToolError(kExitUsage, Printable(plan->Error()));
  return plan;
}

// Paths stay as the plan notes them, without the folder that PlanFolder puts in front.
nlohmann::json NotesJson(const discimage::FolderPlan& plan) {
  nlohmann::json notes = nlohmann::json::array();
  for (const discimage::WalkNote& note : plan.Notes()) {
    notes.push_back({{"path", note.path}, {"note", note.why}});
  }
  return notes;
}

// A lone disc gets no name, which Fail uses to leave out its prefix; the second of three gives
// "disc 2 of 3".
std::string DiscName(const discimage::DiscFacts& facts) {
  if (facts.discs <= 1) return "";
  return "disc " + std::to_string(facts.disc) + " of " + std::to_string(facts.discs);
}

nlohmann::json DiscJson(const discimage::DiscFacts& facts) {
  return {{"disc", facts.disc},
          {"discs", facts.discs},
          {"volume_id", facts.volumeId},
          {"files", facts.files},
          {"file_bytes", facts.fileBytes},
          {"image_bytes", facts.imageBytes},
          {"image_sha256", HashOrNull(facts.imageSha256)},
          {"manifest_sha256", HashOrNull(facts.manifestSha256)}};
}

// Throws when the image cannot be set up, so no DiscSource exists without a usable start.
DiscSource::DiscSource(const discimage::FolderPlan& plan, int disc) : image_(plan, disc) {
  if (!image_.Ok()) Fail();
}

size_t DiscSource::Read(char* buffer, size_t max) {
  const ssize_t n = image_.Read(buffer, max);
  // Fail always throws, so a negative count never reaches the cast, where it would become a huge
  // size.
  if (n < 0) Fail();
  return static_cast<size_t>(n);
}

void DiscSource::Fail() const {
  const std::string name = DiscName(image_.Facts());
  throw ToolError(kExitFolderChanged,
                  (name.empty() ? "" : name + ": ") + Printable(image_.Error()) +
                      "; the image was not made whole");
}

}  // namespace tavonet::tool
