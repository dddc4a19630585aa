// SPDX-License-Identifier: GPL-2.0-or-later
// A burn job's label fields, and its label made with them.
#include "job_label.h"

#include <cstdio>
#include <ctime>

namespace tavonet::label {
namespace {

// A path without a slash is returned whole; one that ends in a slash gives an empty name.
std::string BaseName(const std::string& path) {
  const size_t slash = path.find_last_of('/');
  return slash == std::string::npos ? path : path.substr(slash + 1);
}

std::string Today() {
  const std::time_t now = std::time(nullptr);
  std::tm local {};
  // localtime_r fills the tm given to it, so threads making labels at once do not share
  // localtime's static one.
  localtime_r(&now, &local);
  char text[16];
  std::strftime(text, sizeof text, "%Y-%m-%d", &local);
  return text;
}

}  // namespace

std::string SizeText(uint64_t bytes) {
  static const char* const kUnits[] = {"B", "KiB", "MiB", "GiB", "TiB"};
  double value = static_cast<double>(bytes);
  size_t unit = 0;
  // The bound on unit keeps the last step at TiB, so larger sizes only grow in number. Rounding
  // comes later, in the formatting: 1536 gives "1.5 KiB", but 1048575 leaves the loop at 1023.999
  // and reads "1024.0 KiB".
  while (value >= 1024.0 && unit + 1 < sizeof kUnits / sizeof kUnits[0]) {
    value /= 1024.0;
    ++unit;
  }
  char text[32];
  if (unit == 0) {
    std::snprintf(text, sizeof text, "%llu B", static_cast<unsigned long long>(bytes));
  } else {
    std::snprintf(text, sizeof text, "%.1f %s", value, kUnits[unit]);
  }
  return text;
}

FieldValues JobFields(const JobFacts& facts) {
  FieldValues fields;
  fields["date"] = Today();
  fields["disc"] = std::to_string(facts.disc);
  fields["discs"] = std::to_string(facts.discs);
  fields["copies"] = std::to_string(facts.copies);
  // An unknown fact gets no entry rather than an empty one: FillTemplate then reports the field as
  // missing instead of printing nothing in its place.
  if (!facts.volumeId.empty()) fields["volume_id"] = FieldText(facts.volumeId);
  if (facts.files) fields["files"] = std::to_string(*facts.files);
  if (!facts.path.empty()) {
    fields["image"] = FieldText(BaseName(facts.path));
    fields["size"] = SizeText(facts.bytes);
  }
  if (!facts.server.empty()) fields["server"] = FieldText(facts.server);
  return fields;
}

JobLabel MakeJobLabel(const Artwork& artwork, LabelRequest request,
                      const std::function<std::string()>& imageSha256) {
  JobLabel made;
  // A sha256 value already in the request wins over the image's hash. The template is scanned
  // last, and the hash is asked for only once all the tests hold. The request is a copy, so the
  // caller's fields stay as they were.
  if (artwork.format == ArtworkFormat::kSvg && request.fields.count("sha256") == 0 &&
      imageSha256 && FieldNamesIn(artwork.bytes).count("sha256") > 0) {
    request.fields["sha256"] = imageSha256().substr(0, kShownHashDigits);
    made.showsImageHash = true;
  }
  made.label = MakeLabel(artwork, request);
  return made;
}

std::string MissingFieldsHint(const Label& label, const std::string& setter,
                              const std::string& other) {
  if (label.missingFields.empty()) return "";
  // A single missing field is named in the hint; for several, the word NAME stands for each.
  const bool one = label.missingFields.size() == 1;
  return " (" + setter + " " + (one ? label.missingFields.front() : "NAME") + "=VALUE" +
         (other.empty() ? "" : " or " + other) + (one ? " sets it)" : " sets each)");
}

}  // namespace tavonet::label
