// SPDX-License-Identifier: GPL-2.0-or-later
// librsvg rendering and the check of the pictures an SVG embeds.
#include "svg_renderer.h"

#include <glib.h>
#include <librsvg/rsvg.h>

#include <algorithm>
#include <cctype>
#include <memory>

#include "artwork.h"
#include "picture_decoder.h"
#include "refusal_text.h"

namespace tavonet::label {
namespace {

// Embedded SVGs are followed this deep for their own pictures.
constexpr int kMaxEmbeddingDepth = 3;
// The header of a data: URL (media type and parameters) is at most this long.
constexpr size_t kMaxDataHeader = 256;

bool EqualsIgnoringCase(const std::string& text, size_t at, const char* word) {
  for (size_t i = 0; word[i] != '\0'; ++i) {
    if (at + i >= text.size() ||
        std::tolower(static_cast<unsigned char>(text[at + i])) != word[i]) {
      return false;
    }
  }
  return true;
}

// The bytes of the data: URL whose header (after "data:") starts at text[at], decoded from
// base64 or from percent-encoding, and in *end where its payload ends; "" when it holds none.
std::string DataUrlBytes(const std::string& text, size_t at, size_t* end) {
  *end = at;
  const size_t comma = text.find(',', at);
  if (comma == std::string::npos || comma - at > kMaxDataHeader) return "";
  bool base64 = false;
  for (size_t i = at; i < comma; ++i) base64 = base64 || EqualsIgnoringCase(text, i, ";base64");
  // The payload ends where an attribute or url() would: a quote, a parenthesis, a tag.
  *end = std::min(text.find_first_of("\"')<>", comma + 1), text.size());
  const std::string payload = text.substr(comma + 1, *end - comma - 1);
  if (base64) {
    // glib's decoder skips white space (line breaks inside the attribute).
    gsize length = 0;
    std::unique_ptr<guchar, decltype(&g_free)> bytes(g_base64_decode(payload.c_str(), &length),
                                                     g_free);
    return bytes ? std::string(reinterpret_cast<const char*>(bytes.get()), length) : std::string();
  }
  std::unique_ptr<char, decltype(&g_free)> unescaped(
      g_uri_unescape_string(payload.c_str(), nullptr), g_free);
  return unescaped ? std::string(unescaped.get()) : payload;
}

std::string EmbeddedProblem(const std::string& text, int depth) {
  for (size_t at = 0; at + 5 <= text.size(); ++at) {
    if ((text[at] != 'd' && text[at] != 'D') || !EqualsIgnoringCase(text, at, "data:")) continue;
    size_t end = at;
    const std::string bytes = DataUrlBytes(text, at + 5, &end);
    at = std::max(at, end > 0 ? end - 1 : 0);
    const ArtworkFormat format = IdentifyArtwork(bytes);
    if (format == ArtworkFormat::kPng || format == ArtworkFormat::kJpeg) {
      std::string why;
      const std::optional<PictureSize> size = DeclaredSize(bytes, format, &why);
      if (size) why = PictureSizeProblem(*size);
      if (!why.empty()) return "embeds a " + std::string(FormatName(format)) + " that " + why;
    } else if (format == ArtworkFormat::kSvg) {
      if (depth >= kMaxEmbeddingDepth) return "nests embedded SVG documents too deeply";
      const std::string why = EmbeddedProblem(bytes, depth + 1);
      if (!why.empty()) return why;
    }
  }
  return "";
}

}  // namespace

std::string EmbeddedPictureProblem(const std::string& text) { return EmbeddedProblem(text, 0); }

std::string RenderSvg(cairo_t* cr, const std::string& text, int width, int height) {
  const std::string embedded = EmbeddedPictureProblem(text);
  if (!embedded.empty()) return embedded;
  GError* error = nullptr;
  // From memory with no base file: librsvg then refuses every URL but data: ones.
  std::unique_ptr<RsvgHandle, decltype(&g_object_unref)> handle(
      rsvg_handle_new_from_data(reinterpret_cast<const guint8*>(text.data()), text.size(), &error),
      g_object_unref);
  if (!handle) {
    const std::string why =
        LibrarySaid("is not a usable SVG", "librsvg", error != nullptr ? error->message : nullptr);
    if (error != nullptr) g_error_free(error);
    return why;
  }
  const RsvgRectangle viewport{0, 0, static_cast<double>(width), static_cast<double>(height)};
  if (!rsvg_handle_render_document(handle.get(), cr, &viewport, &error)) {
    const std::string why =
        LibrarySaid("could not be drawn", "librsvg", error != nullptr ? error->message : nullptr);
    if (error != nullptr) g_error_free(error);
    return why;
  }
  return "";
}

}  // namespace tavonet::label
