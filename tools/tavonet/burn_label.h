// SPDX-License-Identifier: GPL-2.0-or-later
// The label of a burn, made before anything is sent: a BMP file taken as it is, or artwork
// (PNG, JPEG, SVG, PDF) rendered by the label library with the fields of this burn. The
// label command makes the same label into a file.
#ifndef TAVONET_TOOLS_TAVONET_BURN_LABEL_H
#define TAVONET_TOOLS_TAVONET_BURN_LABEL_H

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "burn_job.h"
#include "hotfolder/settings.h"
#include "label/job_label.h"
#include "label/label_renderer.h"

namespace tavonet::tool {

// --label-size, --label-ring, --label-page and --field, as given ("" / 0: not given).
struct LabelOptions {
  std::string artwork;              // --label FILE (label: ART); "" = no label
  std::string size;                 // WIDTHxHEIGHT; "" = the default
  std::string ring;                 // OUTER:INNER in mm; "" = no mask
  int page = 0;                     // PDF page from 1; 0 = the first
  std::vector<std::string> fields;  // NAME=VALUE, in the order given (a later one wins)
};

// What a burn knows of its image when its label is made.
using ImageFacts = label::JobFacts;

// How labels are drawn from --label-size, --label-ring and --label-page texts as given ("", 0:
// as fallback draws them). Throws ToolError(kExitUsage) "--label-size: ..." or
// "--label-ring: ..." for a text that is none.
hotfolder::LabelLook LabelLookOf(const std::string& size, const std::string& ring, int page,
                                 const hotfolder::LabelLook& fallback = hotfolder::LabelLook{});

// fields with each --field NAME=VALUE of assignments set over them, in order (a later one
// wins). Throws ToolError(kExitUsage) "--field: ..." for one that is not NAME=VALUE.
label::FieldValues ParseFieldOptions(const std::vector<std::string>& assignments,
                                     label::FieldValues fields = label::FieldValues{});

// The field values a burn of image gives a label template (label::JobFields: {image}, {size},
// {copies}, {server}, {date}, {disc}, {discs}, {volume_id}, {files}), then options.fields over
// them: --field sets {title} and sets or overrides any other; {sha256} comes from --field or from
// hashing (PrepareLabel). Throws ToolError(kExitUsage) for a --field that is not NAME=VALUE.
label::FieldValues BurnFields(const ImageFacts& image, const LabelOptions& options);

// The label, ready to upload: its bytes and, when it was rendered, its pixels.
class PreparedLabel {
 public:
  // The bytes to upload, from their first one.
  ByteSource& Source() { return file_ ? static_cast<ByteSource&>(*file_) : *memory_; }
  // The artwork's format ("BMP", "SVG", ...).
  const std::string& Format() const { return format_; }
  // The rendered pixels; empty for a BMP file, which is sent as it is.
  const label::Pixels& Pixels() const { return pixels_; }
  // The rendered BMP; empty for a BMP file.
  const std::vector<uint8_t>& Rendered() const { return rendered_; }
  // Whether the label shows the SHA-256 of the image that PrepareLabel hashed, so that the
  // image must be the same file, unchanged, when the label goes up.
  bool ShowsImageHash() const { return showsImageHash_; }

 private:
  friend std::unique_ptr<PreparedLabel> PrepareLabel(const LabelOptions&, label::FieldValues,
                                                     const std::function<std::string()>&);
  std::unique_ptr<FileSource> file_;
  std::vector<uint8_t> rendered_;
  std::unique_ptr<MemorySource> memory_;
  label::Pixels pixels_;
  std::string format_;
  bool showsImageHash_ = false;
};

// Makes the label options.artwork asks for, with fields, before anything is sent. A BMP is
// read piece by piece as it is (--label-size, --label-ring and --label-page are refused with
// it); other artwork is rendered into memory. imageSha256, when set, is called (once) for the
// image's SHA-256 in hex only when an SVG names {sha256} and fields holds none; the field gets
// its first 12 digits. Throws ToolError(kExitUsage) with one line naming the file when the
// label cannot be made: unreadable, of no known format, corrupt or truncated, too large, a
// field the template names without a value ("--field NAME=VALUE sets it"), a bad size or ring.
std::unique_ptr<PreparedLabel> PrepareLabel(const LabelOptions& options, label::FieldValues fields,
                                            const std::function<std::string()>& imageSha256);

// The SHA-256 of the image file at path, 64 lower-case hex digits, for a template's {sha256}:
// read in one pass (a line on standard error says so unless progress is kOff). Throws
// ToolError(kExitUsage) when it cannot be read or did not hold bytes bytes.
std::string ImageSha256(const std::string& path, uint64_t bytes, ProgressMeter::Mode progress);

}  // namespace tavonet::tool

#endif  // TAVONET_TOOLS_TAVONET_BURN_LABEL_H
