// SPDX-License-Identifier: GPL-2.0-or-later
// A label from artwork: PNG, JPEG, SVG (a template whose fields are filled) or PDF rendered to
// the 24-bit BMP a burn server takes, scaled to fit and centred, optionally masked to the
// disc's printable ring; a BMP is taken as it is. Everything is decided here, before anything
// is uploaded: a label that cannot be made is refused with one line.
#ifndef TAVONET_TOOLS_LABEL_LABEL_RENDERER_H
#define TAVONET_TOOLS_LABEL_LABEL_RENDERER_H

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "artwork.h"
#include "label_layout.h"
#include "label_template.h"
#include "pixels.h"

namespace tavonet::label {

struct LabelRequest {
  LabelSize size;                // pixels of the bitmap
  std::optional<DiscRing> ring;  // when set, what lies outside it is white
  int page = 1;                  // the PDF page, from 1
  FieldValues fields;            // values for an SVG template's fields
};

struct Label {
  // The 24-bit BMP to upload, checked against its size; empty when refused. A BMP artwork's
  // own bytes, unchanged.
  std::vector<uint8_t> bmp;
  // The pixels of bmp (for a preview); empty for a BMP artwork, which is not decoded.
  Pixels pixels;
  // Why no label could be made, one line without the file's name, which the caller puts
  // before it: "is truncated or corrupt (libpng: ...)", "declares 100000 x 100000 pixels, ...",
  // "names {title}, for which no value is given"; "" when made.
  std::string refusal;
  // The fields an SVG template names that request.fields has not (then refused), sorted.
  std::vector<std::string> missingFields;

  bool Made() const { return refusal.empty(); }
};

// Makes the label of artwork as request asks. A BMP passes unchanged, whatever the size, ring
// and page (it is the bitmap itself). A page is asked only of a PDF: another format with a page
// other than 1 is refused. Never throws but for memory. Thread-safe: labels are drawn one at a
// time.
Label MakeLabel(const Artwork& artwork, const LabelRequest& request);

}  // namespace tavonet::label

#endif  // TAVONET_TOOLS_LABEL_LABEL_RENDERER_H
