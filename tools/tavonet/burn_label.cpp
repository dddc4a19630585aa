// A burn's label: its fields, its rendering, and the hash a template may show.
#include "burn_label.h"

#include <cstdio>
#include <ctime>
#include <memory>

#include "hotfolder/image_reader.h"
#include "label/artwork.h"
#include "label/label_layout.h"
#include "label/label_template.h"
#include "progress.h"
#include "text.h"
#include "tool_error.h"

namespace tavonet::tool {
namespace {

// Digits of the SHA-256 a template's {sha256} shows.
constexpr size_t kShownHashDigits = 12;

std::string BaseName(const std::string& path) {
  const size_t slash = path.find_last_of('/');
  return slash == std::string::npos ? path : path.substr(slash + 1);
}

std::string Today() {
  const std::time_t now = std::time(nullptr);
  std::tm local {};
  localtime_r(&now, &local);
  char text[16];
  std::strftime(text, sizeof text, "%Y-%m-%d", &local);
  return text;
}

label::LabelRequest RequestOf(const LabelOptions& options, label::FieldValues fields) {
  label::LabelRequest request;
  std::string why;
  if (!options.size.empty()) {
    const std::optional<label::LabelSize> size = label::ParseLabelSize(options.size, &why);
    if (!size) throw ToolError(kExitUsage, "--label-size: " + why);
    request.size = *size;
  }
  if (!options.ring.empty()) {
    request.ring = label::ParseDiscRing(options.ring, &why);
    if (!request.ring) throw ToolError(kExitUsage, "--label-ring: " + why);
  }
  request.page = options.page > 0 ? options.page : 1;
  request.fields = std::move(fields);
  return request;
}

}  // namespace

label::FieldValues BurnFields(const ImageFacts& image, const LabelOptions& options) {
  label::FieldValues fields;
  fields["date"] = Today();
  fields["disc"] = std::to_string(image.disc);
  fields["discs"] = std::to_string(image.discs);
  fields["copies"] = std::to_string(image.copies);
  if (!image.volumeId.empty()) fields["volume_id"] = label::FieldText(image.volumeId);
  if (image.files) fields["files"] = std::to_string(*image.files);
  if (!image.path.empty()) {
    fields["image"] = label::FieldText(BaseName(image.path));
    fields["size"] = FormatBytes(image.bytes);
  }
  if (!image.server.empty()) fields["server"] = label::FieldText(image.server);
  for (const std::string& assignment : options.fields) {
    std::string name, value, why;
    if (!label::ParseFieldAssignment(assignment, &name, &value, &why)) {
      throw ToolError(kExitUsage, "--field: " + Printable(why));
    }
    fields[name] = value;
  }
  return fields;
}

std::unique_ptr<PreparedLabel> PrepareLabel(const LabelOptions& options, label::FieldValues fields,
                                            const std::function<std::string()>& imageSha256) {
  const std::string& path = options.artwork;
  auto prepared = std::make_unique<PreparedLabel>();
  // A BMP goes up as it is, read from the file as it is sent.
  auto file = std::make_unique<FileSource>(path);
  if (label::IdentifyArtwork(file->Head(8)) == label::ArtworkFormat::kBmp) {
    if (!options.size.empty() || !options.ring.empty() || options.page > 0) {
      throw ToolError(kExitUsage, Printable(path) +
                                      " is a BMP, sent as it is: --label-size, --label-ring and "
                                      "--label-page apply to PNG, JPEG, SVG and PDF artwork");
    }
    prepared->file_ = std::move(file);
    prepared->format_ = "BMP";
    return prepared;
  }
  file.reset();
  std::string why;
  const std::optional<label::Artwork> artwork = label::LoadArtwork(path, &why);
  if (!artwork) throw ToolError(kExitUsage, Printable(path) + " " + why);
  label::LabelRequest request = RequestOf(options, std::move(fields));
  if (artwork->format == label::ArtworkFormat::kSvg && request.fields.count("sha256") == 0 &&
      imageSha256 && label::FieldNamesIn(artwork->bytes).count("sha256") > 0) {
    request.fields["sha256"] = imageSha256().substr(0, kShownHashDigits);
    prepared->showsImageHash_ = true;
  }
  label::Label made = label::MakeLabel(*artwork, request);
  if (!made.Made()) {
    std::string line = Printable(path) + " " + made.refusal;
    if (made.missingFields.size() == 1) {
      line += " (--field " + made.missingFields.front() + "=VALUE sets it)";
    } else if (!made.missingFields.empty()) {
      line += " (--field NAME=VALUE sets each)";
    }
    throw ToolError(kExitUsage, line);
  }
  prepared->rendered_ = std::move(made.bmp);
  prepared->pixels_ = std::move(made.pixels);
  prepared->memory_ = std::make_unique<MemorySource>(prepared->rendered_);
  prepared->format_ = label::FormatName(artwork->format);
  return prepared;
}

std::string ImageSha256(const std::string& path, uint64_t bytes, ProgressMeter::Mode progress) {
  if (progress != ProgressMeter::Mode::kOff) {
    std::fprintf(stderr, "hashing %s for the label's {sha256}\n", Printable(path).c_str());
  }
  uint64_t read = 0;
  std::string error;
  const std::string sha256 = hotfolder::Sha256OfFile(path, &read, &error);
  if (sha256.empty()) {
    throw ToolError(kExitUsage, Printable(path) + " could not be hashed: " + error);
  }
  if (read != bytes) {
    throw ToolError(kExitUsage, Printable(path) + " changed while it was hashed for its label");
  }
  return sha256;
}

}  // namespace tavonet::tool
