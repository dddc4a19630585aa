// SPDX-License-Identifier: GPL-2.0-or-later
// poppler-glib rendering of one PDF page.
#include "pdf_renderer.h"

#include <poppler.h>

#include <algorithm>
#include <memory>

#include "label_canvas.h"
#include "refusal_text.h"

namespace tavonet::label {
namespace {

// A PDF ends with "%%EOF" in its last kilobyte; without it the file was cut short (poppler
// would rebuild what it can of it).
constexpr size_t kEofWindow = 1024;

}  // namespace

std::string RenderPdfPage(cairo_t* cr, const std::string& bytes, int page, int width, int height) {
  // The min keeps the subtraction from wrapping below zero: 5000 bytes are searched from 3976, 300
  // bytes from 0.
  const size_t tail = bytes.size() - std::min(bytes.size(), kEofWindow);
  if (bytes.find("%%EOF", tail) == std::string::npos) return "is truncated (no %%EOF at its end)";
  // The GBytes refers to the caller's bytes without copying them, so they must outlive the
  // document. Declared first, it is released last, after page and document.
  std::unique_ptr<GBytes, decltype(&g_bytes_unref)> data(
      g_bytes_new_static(bytes.data(), bytes.size()), g_bytes_unref);
  GError* error = nullptr;
  std::unique_ptr<PopplerDocument, decltype(&g_object_unref)> document(
      poppler_document_new_from_bytes(data.get(), nullptr, &error), g_object_unref);
  if (!document) {
    // An error code has meaning only within its domain, so the domain is compared too.
    const bool locked = error != nullptr && error->domain == POPPLER_ERROR &&
                        error->code == POPPLER_ERROR_ENCRYPTED;
    // The text is built before the error is freed, because the message belongs to it.
    const std::string why =
        locked ? "is encrypted with a password"
               : LibrarySaid("is truncated or corrupt", "poppler",
                             error != nullptr ? error->message : nullptr);
    if (error != nullptr) g_error_free(error);
    return why;
  }
  const int pages = poppler_document_get_n_pages(document.get());
  if (page < 1 || page > pages) {
    return "has " + std::to_string(pages) + (pages == 1 ? " page" : " pages") + "; page " +
           std::to_string(page) + " was asked for";
  }
  // Pages are asked for from 1, but poppler counts from 0.
  std::unique_ptr<PopplerPage, decltype(&g_object_unref)> sheet(
      poppler_document_get_page(document.get(), page - 1), g_object_unref);
  double pageWidth = 0, pageHeight = 0;
  if (sheet) poppler_page_get_size(sheet.get(), &pageWidth, &pageHeight);
  // FitAndCentre divides by both sizes. Written as !(x > 0), the test refuses NaN as well as zero
  // and negative sizes.
  if (!sheet || !(pageWidth > 0) || !(pageHeight > 0)) {
    return "has no usable page " + std::to_string(page);
  }
  // The page's scaling must not stay on the context for later drawing. Rendering returns no
  // status: MakeLabel learns of cairo's errors from LabelCanvas::Problem.
  cairo_save(cr);
  FitAndCentre(cr, pageWidth, pageHeight, width, height);
  poppler_page_render(sheet.get(), cr);
  cairo_restore(cr);
  return "";
}

}  // namespace tavonet::label
