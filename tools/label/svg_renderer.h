// SPDX-License-Identifier: GPL-2.0-or-later
// SVG artwork drawn by librsvg, loaded so that it can reach nothing outside itself.
#ifndef TAVONET_TOOLS_LABEL_SVG_RENDERER_H
#define TAVONET_TOOLS_LABEL_SVG_RENDERER_H

#include <cairo.h>

#include <string>

namespace tavonet::label {

// "" when the pictures text embeds (data: URLs, base64 or percent-encoded, also inside an
// embedded SVG, three levels deep) declare sizes PictureSizeProblem allows; else why not
// ("embeds a PNG that declares ..."). Other embedded data is left to librsvg.
std::string EmbeddedPictureProblem(const std::string& text);

// Draws the SVG document text fitted into the width x height canvas of cr, as its own
// preserveAspectRatio says (by default scaled to fit and centred). The document is loaded
// without a base file, so librsvg loads no reference to anything outside it (http:, file:,
// a relative path; images, styles, xi:include): only data: URLs. Its pictures are checked by
// EmbeddedPictureProblem first. Text is drawn with the fonts fontconfig finds. "" when drawn;
// else why not, one line ("is not a usable SVG (librsvg: ...)").
std::string RenderSvg(cairo_t* cr, const std::string& text, int width, int height);

}  // namespace tavonet::label

#endif  // TAVONET_TOOLS_LABEL_SVG_RENDERER_H
