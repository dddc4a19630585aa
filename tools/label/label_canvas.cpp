// SPDX-License-Identifier: GPL-2.0-or-later
// The label canvas: cairo RGB24 over pixels the canvas owns.
#include "label_canvas.h"

#include <algorithm>
#include <cmath>
#include <utility>

namespace tavonet::label {

void FitAndCentre(cairo_t* cr, double contentWidth, double contentHeight, int width, int height) {
  const double scale = std::min(width / contentWidth, height / contentHeight);
  cairo_translate(cr, (width - contentWidth * scale) / 2, (height - contentHeight * scale) / 2);
  cairo_scale(cr, scale, scale);
}

LabelCanvas::LabelCanvas(const LabelSize& size) {
  pixels_.width = size.width;
  pixels_.height = size.height;
  pixels_.words.assign(static_cast<size_t>(size.width) * static_cast<size_t>(size.height),
                       0xFFFFFFFFu);
  // RGB24 rows of width words are what cairo asks for (its stride for RGB24 is 4 x width).
  surface_ = cairo_image_surface_create_for_data(
      reinterpret_cast<unsigned char*>(pixels_.words.data()), CAIRO_FORMAT_RGB24, size.width,
      size.height, size.width * 4);
  cr_ = cairo_create(surface_);
}

LabelCanvas::~LabelCanvas() {
  cairo_destroy(cr_);
  cairo_surface_destroy(surface_);
}

void LabelCanvas::MaskToRing(const DiscRing& ring) {
  const double w = pixels_.width, h = pixels_.height;
  const double perMm = std::min(w, h) / kDiscDiameterMm;
  cairo_save(cr_);
  cairo_identity_matrix(cr_);
  cairo_set_source_rgb(cr_, 1, 1, 1);
  cairo_set_fill_rule(cr_, CAIRO_FILL_RULE_EVEN_ODD);
  // The canvas less the outer circle, and the hub hole.
  cairo_rectangle(cr_, 0, 0, w, h);
  cairo_new_sub_path(cr_);
  cairo_arc(cr_, w / 2, h / 2, ring.outerMm * perMm / 2, 0, 2 * M_PI);
  cairo_fill(cr_);
  if (ring.innerMm > 0) {
    cairo_arc(cr_, w / 2, h / 2, ring.innerMm * perMm / 2, 0, 2 * M_PI);
    cairo_fill(cr_);
  }
  cairo_restore(cr_);
}

std::string LabelCanvas::Problem() const {
  const cairo_status_t status = cairo_status(cr_);
  return status == CAIRO_STATUS_SUCCESS ? "" : cairo_status_to_string(status);
}

Pixels LabelCanvas::TakePixels() {
  cairo_destroy(cr_);
  cairo_surface_destroy(surface_);
  cr_ = nullptr;
  surface_ = nullptr;
  // RGB24 leaves the top byte undefined; the label's pixels are opaque.
  for (uint32_t& word : pixels_.words) word |= 0xFF000000u;
  return std::move(pixels_);
}

}  // namespace tavonet::label
