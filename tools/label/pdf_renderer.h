// SPDX-License-Identifier: GPL-2.0-or-later
// PDF artwork: one page drawn by poppler onto cairo.
#ifndef TAVONET_TOOLS_LABEL_PDF_RENDERER_H
#define TAVONET_TOOLS_LABEL_PDF_RENDERER_H

#include <cairo.h>

#include <string>

namespace tavonet::label {

// Draws page (1 for the first) of the PDF bytes into the width x height canvas of cr, scaled
// to fit and centred. "" when drawn; else why not, one line: "is truncated (no %%EOF at its
// end)", "is truncated or corrupt (poppler: ...)", "is encrypted with a password", "has 2
// pages; page 5 was asked for".
std::string RenderPdfPage(cairo_t* cr, const std::string& bytes, int page, int width, int height);

}  // namespace tavonet::label

#endif  // TAVONET_TOOLS_LABEL_PDF_RENDERER_H
