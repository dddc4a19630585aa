// SPDX-License-Identifier: GPL-2.0-or-later
// Making a label: the artwork drawn on the canvas by its format, masked, written as a BMP.
#include "label_renderer.h"

#include <cairo.h>
#include <fontconfig/fontconfig.h>

#include <mutex>

#include "bitmap_files.h"
#include "label_canvas.h"
#include "pdf_renderer.h"
#include "picture_decoder.h"
#include "svg_renderer.h"

namespace tavonet::label {
namespace {

// Draws a decoded picture fitted into the canvas.
void DrawPicture(LabelCanvas& canvas, Pixels& picture) {
  cairo_surface_t* surface = cairo_image_surface_create_for_data(
      reinterpret_cast<unsigned char*>(picture.words.data()), CAIRO_FORMAT_ARGB32, picture.width,
      picture.height, picture.width * 4);
  cairo_t* cr = canvas.Context();
  cairo_save(cr);
  FitAndCentre(cr, picture.width, picture.height, canvas.Width(), canvas.Height());
  cairo_set_source_surface(cr, surface, 0, 0);
  cairo_pattern_set_filter(cairo_get_source(cr), CAIRO_FILTER_GOOD);
  // Edge pixels are not smeared past the picture.
  cairo_pattern_set_extend(cairo_get_source(cr), CAIRO_EXTEND_PAD);
  cairo_rectangle(cr, 0, 0, picture.width, picture.height);
  cairo_fill(cr);
  cairo_restore(cr);
  cairo_surface_destroy(surface);
}

std::string DrawArtwork(LabelCanvas& canvas, const Artwork& artwork, const LabelRequest& request,
                        Label& label) {
  switch (artwork.format) {
    case ArtworkFormat::kPng:
    case ArtworkFormat::kJpeg: {
      std::string why;
      std::optional<Pixels> picture =
          DecodePicture(artwork.bytes, artwork.format, canvas.Width(), canvas.Height(), &why);
      if (!picture) return why;
      DrawPicture(canvas, *picture);
      return "";
    }
    case ArtworkFormat::kSvg: {
      FilledTemplate filled = FillTemplate(artwork.bytes, request.fields);
      if (!filled.missing.empty()) {
        label.missingFields = filled.missing;
        std::string names;
        for (size_t i = 0; i < filled.missing.size(); ++i) {
          names += (i == 0 ? "" : i + 1 == filled.missing.size() ? " and " : ", ") +
                   std::string("{") + filled.missing[i] + "}";
        }
        return "names " + names + ", for which no value is given";
      }
      return RenderSvg(canvas.Context(), filled.text, canvas.Width(), canvas.Height());
    }
    case ArtworkFormat::kPdf:
      return RenderPdfPage(canvas.Context(), artwork.bytes, request.page, canvas.Width(),
                           canvas.Height());
    case ArtworkFormat::kBmp:
    case ArtworkFormat::kUnknown:
      break;
  }
  return "is not a PNG, JPEG, SVG, PDF or BMP file";
}

// librsvg, pango, poppler and cairo draw one label at a time in a process (the hot folder makes
// labels on several threads), and fontconfig is set up once before the first: otherwise pango
// sets it up on a thread of its own while the drawing thread already uses it.
std::mutex& DrawingLock() {
  static std::mutex lock;
  static std::once_flag fonts;
  std::call_once(fonts, [] { FcInit(); });
  return lock;
}

}  // namespace

Label MakeLabel(const Artwork& artwork, const LabelRequest& request) {
  Label label;
  if (artwork.format == ArtworkFormat::kBmp) {
    label.bmp.assign(artwork.bytes.begin(), artwork.bytes.end());
    return label;
  }
  if (request.page != 1 && artwork.format != ArtworkFormat::kPdf) {
    label.refusal = "is " + std::string(FormatName(artwork.format)) +
                    ", not PDF: it has no page " + std::to_string(request.page);
    return label;
  }
  const LabelSize& size = request.size;
  if (size.width < kMinLabelSide || size.width > kMaxLabelSide || size.height < kMinLabelSide ||
      size.height > kMaxLabelSide) {
    label.refusal = "cannot be made " + LabelSizeText(size) + " pixels";
    return label;
  }
  std::lock_guard<std::mutex> drawing(DrawingLock());
  LabelCanvas canvas(size);
  label.refusal = DrawArtwork(canvas, artwork, request, label);
  if (!label.Made()) return label;
  if (request.ring) canvas.MaskToRing(*request.ring);
  const std::string cairoSaid = canvas.Problem();
  if (!cairoSaid.empty()) {
    label.refusal = "could not be drawn (cairo: " + cairoSaid + ")";
    return label;
  }
  label.pixels = canvas.TakePixels();
  label.bmp = EncodeBmp24(label.pixels);
  const std::string bmpProblem = Bmp24Problem(label.bmp, size.width, size.height);
  if (!bmpProblem.empty()) {
    label.refusal = "gave a bitmap that is not a 24-bit BMP (" + bmpProblem + ")";
    label.bmp.clear();
  }
  return label;
}

}  // namespace tavonet::label
