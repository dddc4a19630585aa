// SPDX-License-Identifier: GPL-2.0-or-later
// The label of one burn job: the fields a burn gives a template ({image}, {size}, {copies},
// {server}, {date}, {disc}, {discs}, {volume_id}, {files}) and the label made from artwork with
// them, {sha256} filled from the image's hash only when the template names it. The tool's burn
// and label commands and the hot folder make their labels here.
#ifndef TAVONET_TOOLS_LABEL_JOB_LABEL_H
#define TAVONET_TOOLS_LABEL_JOB_LABEL_H

#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>

#include "artwork.h"
#include "label_renderer.h"
#include "label_template.h"

namespace tavonet::label {

// What a burn knows of its image when its label is made.
struct JobFacts {
  std::string path;    // the image file or the folder (its name without its folder is {image});
                       // "" when there is none (tavonet label without --image)
  uint64_t bytes = 0;  // the image's size
  int copies = 1;
  std::string server;  // the server as given; "" when there is none
  // A disc of a folder's set: its place, the set's size, its volume id and the files it holds.
  int disc = 1;
  int discs = 1;
  std::string volumeId;           // "" for an image file
  std::optional<uint64_t> files;  // none for an image file
};

// Digits of the image's SHA-256 that a template's {sha256} shows.
constexpr size_t kShownHashDigits = 12;

// A size as people read it: "512 B", "3.0 MiB" (powers of 1024, one decimal).
std::string SizeText(uint64_t bytes);

// The field values facts give: {date} (today, YYYY-MM-DD, local time), {disc}, {discs} ("1"
// and "1" for an image file), {copies}, with a path {image} and {size}, with a server {server},
// and for a disc of a folder {volume_id} and {files}. Each value is made fit (FieldText).
FieldValues JobFields(const JobFacts& facts);

struct JobLabel {
  Label label;                  // as MakeLabel made it (Made() false with its refusal)
  bool showsImageHash = false;  // imageSha256 was asked: the label shows the image's hash
};

// Makes the label of artwork as request asks. When an SVG names {sha256} and request.fields
// holds none, imageSha256 (when set) is called once for the image's SHA-256 in hex, of which
// the field gets kShownHashDigits. Never throws but for memory.
JobLabel MakeJobLabel(const Artwork& artwork, LabelRequest request,
                      const std::function<std::string()>& imageSha256);

// What follows a refusal of label for fields without a value, naming how to give one:
// " (SETTER title=VALUE sets it)", " (SETTER NAME=VALUE sets each)", with " or " + other after
// SETTER's part when other is given; "" after another refusal.
std::string MissingFieldsHint(const Label& label, const std::string& setter,
                              const std::string& other = "");

}  // namespace tavonet::label

#endif  // TAVONET_TOOLS_LABEL_JOB_LABEL_H
