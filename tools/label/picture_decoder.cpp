// SPDX-License-Identifier: GPL-2.0-or-later
// libpng's simplified reader for PNG, libjpeg (with libjpeg-turbo's BGRA output) for JPEG.
#include "picture_decoder.h"

#include <png.h>
// jpeglib.h needs FILE and size_t declared first.
#include <cstddef>
#include <cstdio>
#include <jpeglib.h>

#include <algorithm>
#include <csetjmp>
#include <cstring>

#include "refusal_text.h"

namespace tavonet::label {
namespace {

// libjpeg's working memory at most (a progressive JPEG of the largest size allowed needs about
// 300 MB of coefficients).
constexpr long kMaxJpegMemory = 400L << 20;

std::string Corrupt(const char* library, const char* message) {
  return LibrarySaid("is truncated or corrupt", library, message);
}

uint32_t Premultiply(uint32_t argb) {
  const uint32_t a = argb >> 24;
  if (a == 0xFF) return argb;
  const auto channel = [a](uint32_t c) { return (c * a + 127) / 255; };
  return (a << 24) | (channel((argb >> 16) & 0xFF) << 16) | (channel((argb >> 8) & 0xFF) << 8) |
         channel(argb & 0xFF);
}

// --- PNG ---

// The IEND chunk every PNG ends with: without it the file was cut short, even when libpng
// found every row (it stops reading at the last one).
constexpr char kPngEnd[] = "\0\0\0\0IEND\xAE\x42\x60\x82";
constexpr size_t kPngEndBytes = sizeof kPngEnd - 1;

std::optional<PictureSize> PngSize(const std::string& bytes, png_image* image, std::string* why) {
  std::memset(image, 0, sizeof *image);
  image->version = PNG_IMAGE_VERSION;
  if (png_image_begin_read_from_memory(image, bytes.data(), bytes.size()) == 0) {
    *why = Corrupt("libpng", image->message);
    png_image_free(image);
    return std::nullopt;
  }
  return PictureSize{static_cast<int>(std::min<png_uint_32>(image->width, 0x7FFFFFFF)),
                     static_cast<int>(std::min<png_uint_32>(image->height, 0x7FFFFFFF))};
}

std::optional<Pixels> DecodePng(const std::string& bytes, std::string* why) {
  png_image image;
  const std::optional<PictureSize> size = PngSize(bytes, &image, why);
  if (!size) return std::nullopt;
  *why = PictureSizeProblem(*size);
  if (!why->empty()) {
    png_image_free(&image);
    return std::nullopt;
  }
  Pixels picture;
  picture.width = size->width;
  picture.height = size->height;
  picture.words.resize(static_cast<size_t>(size->width) * static_cast<size_t>(size->height));
  // BGRA bytes are the 32-bit words 0xAARRGGBB on a little-endian machine.
  image.format = PNG_FORMAT_BGRA;
  if (png_image_finish_read(&image, nullptr, picture.words.data(), 0, nullptr) == 0) {
    *why = Corrupt("libpng", image.message);
    png_image_free(&image);
    return std::nullopt;
  }
  if (bytes.find(std::string(kPngEnd, kPngEndBytes)) == std::string::npos) {
    *why = "is truncated (its IEND chunk is missing)";
    return std::nullopt;
  }
  for (uint32_t& pixel : picture.words) pixel = Premultiply(pixel);
  return picture;
}

// --- JPEG ---

// libjpeg's error manager: a fatal error jumps back to the decoder; a warning (corrupt data,
// a premature end) is remembered, since libjpeg would go on and fill the rest with grey.
struct JpegErrors {
  jpeg_error_mgr manager;
  std::jmp_buf jump;
  char message[JMSG_LENGTH_MAX];
  bool warned;
};

void JpegFatal(j_common_ptr info) {
  JpegErrors* errors = reinterpret_cast<JpegErrors*>(info->err);
  (*info->err->format_message)(info, errors->message);
  std::longjmp(errors->jump, 1);
}

void JpegMessage(j_common_ptr info, int level) {
  JpegErrors* errors = reinterpret_cast<JpegErrors*>(info->err);
  if (level < 0 && !errors->warned) {
    errors->warned = true;
    (*info->err->format_message)(info, errors->message);
  }
}

// The decoder's state, kept in one object so that nothing with a destructor lives between
// setjmp and a longjmp back to it.
struct JpegDecoder {
  jpeg_decompress_struct info;
  JpegErrors errors;
};

// Opens the decoder on bytes and reads the header; a failure jumps to the caller's setjmp
// (errors.jump), which must be armed.
void JpegStart(JpegDecoder& d, const std::string& bytes) {
  jpeg_create_decompress(&d.info);
  d.info.mem->max_memory_to_use = kMaxJpegMemory;
  jpeg_mem_src(&d.info, reinterpret_cast<const unsigned char*>(bytes.data()),
               static_cast<unsigned long>(bytes.size()));
  jpeg_read_header(&d.info, TRUE);
}

void JpegInit(JpegDecoder& d) {
  std::memset(&d, 0, sizeof d);
  d.info.err = jpeg_std_error(&d.errors.manager);
  d.errors.manager.error_exit = JpegFatal;
  d.errors.manager.emit_message = JpegMessage;
}

// One CMYK pixel (as libjpeg hands it out; Adobe's files store it inverted) as opaque RGB.
uint32_t CmykPixel(const unsigned char* p, bool inverted) {
  const auto ink = [inverted](unsigned char v) -> uint32_t { return inverted ? v : 255u - v; };
  const uint32_t k = ink(p[3]);
  const auto channel = [k](uint32_t c) { return (c * k + 127) / 255; };
  return 0xFF000000u | (channel(ink(p[0])) << 16) | (channel(ink(p[1])) << 8) | channel(ink(p[2]));
}

std::optional<PictureSize> JpegSize(const std::string& bytes, std::string* why) {
  JpegDecoder d;
  JpegInit(d);
  if (setjmp(d.errors.jump) != 0) {
    jpeg_destroy_decompress(&d.info);
    *why = Corrupt("libjpeg", d.errors.message);
    return std::nullopt;
  }
  JpegStart(d, bytes);
  const PictureSize size{static_cast<int>(std::min<JDIMENSION>(d.info.image_width, 0x7FFFFFFF)),
                         static_cast<int>(std::min<JDIMENSION>(d.info.image_height, 0x7FFFFFFF))};
  jpeg_destroy_decompress(&d.info);
  return size;
}

// Decodes into *picture; false with *why set. Everything that outlives a longjmp back to the
// setjmp here lives in the caller's frame (picture, row, why) or in d.
bool DecodeJpegInto(JpegDecoder& d, const std::string& bytes, int boxWidth, int boxHeight,
                    Pixels* picture, std::vector<unsigned char>* row, std::string* why) {
  if (setjmp(d.errors.jump) != 0) {
    jpeg_destroy_decompress(&d.info);
    *why = Corrupt("libjpeg", d.errors.message);
    return false;
  }
  JpegStart(d, bytes);
  *why = PictureSizeProblem(
      {static_cast<int>(std::min<JDIMENSION>(d.info.image_width, 0x7FFFFFFF)),
       static_cast<int>(std::min<JDIMENSION>(d.info.image_height, 0x7FFFFFFF))});
  if (!why->empty()) {
    jpeg_destroy_decompress(&d.info);
    return false;
  }
  // The largest reduction that still leaves at least one decoded pixel per drawn pixel.
  const double scale = std::min(static_cast<double>(boxWidth) / d.info.image_width,
                                static_cast<double>(boxHeight) / d.info.image_height);
  d.info.scale_num = 1;
  d.info.scale_denom = 1;
  for (const unsigned denom : {8u, 4u, 2u}) {
    if (denom * scale <= 1.0) {
      d.info.scale_denom = denom;
      break;
    }
  }
  const bool cmyk = d.info.jpeg_color_space == JCS_CMYK || d.info.jpeg_color_space == JCS_YCCK;
  d.info.out_color_space = cmyk ? JCS_CMYK : JCS_EXT_BGRA;
  jpeg_start_decompress(&d.info);
  picture->width = static_cast<int>(d.info.output_width);
  picture->height = static_cast<int>(d.info.output_height);
  picture->words.resize(static_cast<size_t>(picture->width) * static_cast<size_t>(picture->height));
  row->resize(static_cast<size_t>(picture->width) * 4);
  while (d.info.output_scanline < d.info.output_height) {
    uint32_t* out = picture->words.data() +
                    static_cast<size_t>(d.info.output_scanline) * static_cast<size_t>(picture->width);
    unsigned char* rows[1] = {cmyk ? row->data() : reinterpret_cast<unsigned char*>(out)};
    jpeg_read_scanlines(&d.info, rows, 1);
    if (cmyk) {
      for (int x = 0; x < picture->width; ++x) {
        out[x] = CmykPixel(row->data() + 4 * static_cast<size_t>(x), d.info.saw_Adobe_marker);
      }
    }
  }
  jpeg_finish_decompress(&d.info);
  jpeg_destroy_decompress(&d.info);
  if (d.errors.warned) {
    *why = Corrupt("libjpeg", d.errors.message);
    return false;
  }
  return true;
}

std::optional<Pixels> DecodeJpeg(const std::string& bytes, int boxWidth, int boxHeight,
                                  std::string* why) {
  JpegDecoder d;
  JpegInit(d);
  Pixels picture;
  std::vector<unsigned char> row;
  if (!DecodeJpegInto(d, bytes, boxWidth, boxHeight, &picture, &row, why)) return std::nullopt;
  return picture;
}

}  // namespace

std::optional<PictureSize> DeclaredSize(const std::string& bytes, ArtworkFormat format,
                                        std::string* why) {
  if (format == ArtworkFormat::kPng) {
    png_image image;
    std::optional<PictureSize> size = PngSize(bytes, &image, why);
    if (size) png_image_free(&image);
    return size;
  }
  if (format == ArtworkFormat::kJpeg) return JpegSize(bytes, why);
  *why = "is not a PNG or JPEG picture";
  return std::nullopt;
}

std::string PictureSizeProblem(const PictureSize& size) {
  const uint64_t pixels = static_cast<uint64_t>(size.width) * static_cast<uint64_t>(size.height);
  if (size.width <= 0 || size.height <= 0) return "declares no pixels";
  if (pixels > kMaxPicturePixels || size.width > kMaxPictureSide || size.height > kMaxPictureSide) {
    return "declares " + std::to_string(size.width) + " x " + std::to_string(size.height) +
           " pixels, more than a label picture may have (" +
           std::to_string(kMaxPicturePixels / 1'000'000) + " megapixels, " +
           std::to_string(kMaxPictureSide) + " pixels a side)";
  }
  return "";
}

std::optional<Pixels> DecodePicture(const std::string& bytes, ArtworkFormat format, int boxWidth,
                                     int boxHeight, std::string* why) {
  if (format == ArtworkFormat::kPng) return DecodePng(bytes, why);
  if (format == ArtworkFormat::kJpeg) return DecodeJpeg(bytes, boxWidth, boxHeight, why);
  *why = "is not a PNG or JPEG picture";
  return std::nullopt;
}

}  // namespace tavonet::label
