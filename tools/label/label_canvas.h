// SPDX-License-Identifier: GPL-2.0-or-later
// The canvas a label is drawn on: white pixels of the label's size under a cairo context, the
// fit of artwork into it and the mask of the disc's printable ring.
#ifndef TAVONET_TOOLS_LABEL_LABEL_CANVAS_H
#define TAVONET_TOOLS_LABEL_LABEL_CANVAS_H

#include <cairo.h>

#include <string>

#include "label_layout.h"
#include "pixels.h"

namespace tavonet::label {

// Transforms cr so that content of contentWidth x contentHeight units (both > 0) is drawn
// scaled to fit a width x height canvas and centred.
void FitAndCentre(cairo_t* cr, double contentWidth, double contentHeight, int width, int height);

class LabelCanvas {
 public:
  // A white canvas of size.width x size.height pixels (within kMaxLabelSide).
  explicit LabelCanvas(const LabelSize& size);
  ~LabelCanvas();
  LabelCanvas(const LabelCanvas&) = delete;
  LabelCanvas& operator=(const LabelCanvas&) = delete;

  // The context to draw with; its state is the drawer's to save and restore.
  cairo_t* Context() { return cr_; }
  int Width() const { return pixels_.width; }
  int Height() const { return pixels_.height; }

  // Paints white everything outside the ring's outer circle and inside its hub hole, both
  // centred, the shorter side of the canvas spanning kDiscDiameterMm.
  void MaskToRing(const DiscRing& ring);

  // "" while cairo has drawn everything asked (before TakePixels); else what it said.
  std::string Problem() const;

  // The pixels drawn (opaque), once drawing is over: the context goes with them (Context() is
  // null afterwards).
  Pixels TakePixels();

 private:
  Pixels pixels_;
  cairo_surface_t* surface_ = nullptr;
  cairo_t* cr_ = nullptr;
};

}  // namespace tavonet::label

#endif  // TAVONET_TOOLS_LABEL_LABEL_CANVAS_H
