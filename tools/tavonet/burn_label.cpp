// SPDX-License-Identifier: GPL-2.0-or-later
// A burn's label: its fields, its rendering, and the hash a template may show.
#include "burn_label.h"

#include <cstdio>
#include <memory>

#include "hotfolder/image_reader.h"
#include "label/artwork.h"
#include "label/label_layout.h"
#include "progress.h"
#include "text.h"
#include "tool_error.h"

namespace tavonet::tool {
namespace {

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
  label::FieldValues fields = label::JobFields(image);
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
  label::JobLabel made =
      label::MakeJobLabel(*artwork, RequestOf(options, std::move(fields)), imageSha256);
  prepared->showsImageHash_ = made.showsImageHash;
  if (!made.label.Made()) {
    throw ToolError(kExitUsage, Printable(path) + " " + made.label.refusal +
                                    label::MissingFieldsHint(made.label, "--field"));
  }
  prepared->rendered_ = std::move(made.label.bmp);
  prepared->pixels_ = std::move(made.label.pixels);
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
