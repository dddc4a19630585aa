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

// Turns a burn's label options into bytes ready to upload. Texts for size and ring are parsed,
// --field assignments are laid over the job's own values, and PrepareLabel then either keeps a BMP
// file open or renders other artwork into a BMP in memory. Input that cannot be used ends in a
// ToolError with kExitUsage. The image's SHA-256 comes through a callback, because computing it
// means reading the whole image.
label::LabelRequest RequestOf(const LabelOptions& options, label::FieldValues fields) {
  const hotfolder::LabelLook look = LabelLookOf(options.size, options.ring, options.page);
  label::LabelRequest request;
  request.size = look.size;
  request.ring = look.ring;
  request.page = look.page;
  request.fields = std::move(fields);
  return request;
}

}  // namespace

// Each setting falls back by itself: an empty size, ring "118:22" and page 0 give fallback's size
// and page with the new ring.
hotfolder::LabelLook LabelLookOf(const std::string& size, const std::string& ring, int page,
                                 const hotfolder::LabelLook& fallback) {
  hotfolder::LabelLook look = fallback;
  std::string why;
  if (!size.empty()) {
    const std::optional<label::LabelSize> parsed = label::ParseLabelSize(size, &why);
    if (!parsed) throw ToolError(kExitUsage, "--label-size: " + why);
    look.size = *parsed;
  }
  if (!ring.empty()) {
    // A failed parse also wipes the fallback's ring, which is harmless as look is local and the
    // throw follows.
    look.ring = label::ParseDiscRing(ring, &why);
    if (!look.ring) throw ToolError(kExitUsage, "--label-ring: " + why);
  }
  if (page > 0) look.page = page;
  return look;
}

label::FieldValues ParseFieldOptions(const std::vector<std::string>& assignments,
                                     label::FieldValues fields) {
  for (const std::string& assignment : assignments) {
    std::string name, value, why;
    if (!label::ParseFieldAssignment(assignment, &name, &value, &why)) {
      throw ToolError(kExitUsage, "--field: " + Printable(why));
    }
    // Assignment replaces: title=A and then title=B leaves B, and a job value of the same name
    // gives way too.
    fields[name] = value;
  }
  return fields;
}

label::FieldValues BurnFields(const ImageFacts& image, const LabelOptions& options) {
  return ParseFieldOptions(options.fields, label::JobFields(image));
}

// On return exactly one of file_ and memory_ is set, which Source() relies on to pick the bytes.
std::unique_ptr<PreparedLabel> PrepareLabel(const LabelOptions& options, label::FieldValues fields,
                                            const std::function<std::string()>& imageSha256) {
  const std::string& path = options.artwork;
  auto prepared = std::make_unique<PreparedLabel>();
  // A BMP goes up as it is, read from the file as it is sent.
  auto file = std::make_unique<FileSource>(path);
  // Head leaves the read position at 0; otherwise the upload would lack the first eight bytes.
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
  // LoadArtwork takes the path, so this descriptor is no longer needed.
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
  // MemorySource keeps a reference to rendered_, so the bytes are moved there first, and the
  // PreparedLabel must stay where it is on the heap.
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
  // Fewer or more bytes than the caller expected mean the hash belongs to different content.
  if (read != bytes) {
    throw ToolError(kExitUsage, Printable(path) + " changed while it was hashed for its label");
  }
  return sha256;
}

}  // namespace tavonet::tool
