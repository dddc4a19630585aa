// SPDX-License-Identifier: GPL-2.0-or-later
// PNG and JPEG decoding: sizes declared beyond the limits refused before decoding, every cut
// of a file refused, and pixels as cairo takes them (premultiplied, CMYK turned to RGB).
#include "label/picture_decoder.h"

#include <gtest/gtest.h>

#include <chrono>

#include "label_fixture.h"

namespace tavonet::label {
namespace {

using testing::ReadFileText;
using testing::FixturePath;

// art.jpg with the size its frame header declares replaced.
std::string JpegDeclaring(uint16_t width, uint16_t height) {
  std::string jpeg = ReadFileText(FixturePath("art.jpg"));
  // FF C0 marks a baseline frame header. After the marker come two bytes of length and one of
  // precision, so the height starts at offset 5 and the width at 7.
  const size_t sof = jpeg.find("\xFF\xC0");
  EXPECT_NE(sof, std::string::npos);
  // Both numbers are stored high byte first: 65000 is FDE8, written as FD and then E8.
  jpeg[sof + 5] = static_cast<char>(height >> 8);
  jpeg[sof + 6] = static_cast<char>(height);
  jpeg[sof + 7] = static_cast<char>(width >> 8);
  jpeg[sof + 8] = static_cast<char>(width);
  return jpeg;
}

TEST(PictureDecoder, HugeDeclaredSizesAreRefusedBeforeDecoding) {
  struct Case {
    const char* name;
    std::string bytes;
    ArtworkFormat format;
    const char* declares;
  };
  // The rows exceed the limits in different ways: 50,001 x 1,000 by its 50,001,000 pixels, and
  // 30,001 x 1 by one side alone. The 48,000,000 pixels of 8000 x 6000 at the end of the test are
  // allowed.
  const Case cases[] = {
      {"PNG of 100,000 x 100,000", testing::PngDeclaring(100000, 100000), ArtworkFormat::kPng,
       "declares 100000 x 100000 pixels"},
      {"PNG of 50,001 x 1,000 (more pixels than allowed)", testing::PngDeclaring(50001, 1000),
       ArtworkFormat::kPng, "declares 50001 x 1000 pixels"},
      {"PNG of 30,001 x 1 (a side too long)", testing::PngDeclaring(30001, 1), ArtworkFormat::kPng,
       "declares 30001 x 1 pixels"},
      {"JPEG of 65,000 x 65,000", JpegDeclaring(65000, 65000), ArtworkFormat::kJpeg,
       "declares 65000 x 65000 pixels"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::string why;
    const std::optional<PictureSize> size = DeclaredSize(c.bytes, c.format, &why);
    // Reading a size and judging it are separate steps: DeclaredSize reports even an impossible
    // size, and PictureSizeProblem objects to it.
    ASSERT_TRUE(size) << why;
    EXPECT_NE(PictureSizeProblem(*size), "");
    const auto start = std::chrono::steady_clock::now();
    const std::optional<Pixels> pixels = DecodePicture(c.bytes, c.format, 1400, 1400, &why);
    const double seconds =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    EXPECT_FALSE(pixels);
    EXPECT_EQ(why.rfind(c.declares, 0), 0u) << why;
    // Decoding this many pixels would take far longer or exhaust memory, so a quick answer shows
    // that the header alone decided.
    EXPECT_LT(seconds, 1.0);
  }
  // Within the limits the same header is no problem.
  EXPECT_EQ(PictureSizeProblem({8000, 6000}), "");
}

TEST(PictureDecoder, EveryCutOfAFileIsRefusedInOneLine) {
  for (const char* name : {"art.png", "alpha.png", "art.jpg", "art-cmyk.jpg"}) {
    const std::string whole = ReadFileText(FixturePath(name));
    // Taken from the whole file, since the shortest cuts have too few bytes left to be identified.
    const ArtworkFormat format = IdentifyArtwork(whole);
    std::string why;
    // The uncut file must decode first; otherwise the refusals below would prove nothing about
    // cutting.
    ASSERT_TRUE(DecodePicture(whole, format, 300, 300, &why)) << name << ": " << why;
    // Runs from the empty file to one that lacks only its last byte, so a decoder that fills in
    // missing rows and reports success would fail here.
    for (size_t length = 0; length < whole.size(); ++length) {
      SCOPED_TRACE(std::string(name) + " cut to " + std::to_string(length) + " bytes");
      // Cleared so that a message left from the previous length cannot satisfy the check.
      why.clear();
      EXPECT_FALSE(DecodePicture(whole.substr(0, length), format, 300, 300, &why));
      EXPECT_EQ(why.rfind("is truncated", 0), 0u) << why;
      EXPECT_EQ(why.find('\n'), std::string::npos);
    }
  }
}

TEST(PictureDecoder, PixelsArePremultipliedRgbAndJpegsShrinkToTheirBox) {
  std::string why;
  const std::optional<Pixels> alpha =
      DecodePicture(ReadFileText(FixturePath("alpha.png")), ArtworkFormat::kPng, 100, 100, &why);
  ASSERT_TRUE(alpha) << why;
  EXPECT_EQ(alpha->words.front(), 0u);  // transparent: no colour left
  // Row 50, column 50 of an image 100 wide. The top byte is alpha, here FF, so premultiplying
  // leaves the blue as it was.
  EXPECT_EQ(alpha->words[50 * 100 + 50], 0xFF1030D0u);

  const std::optional<Pixels> cmyk =
      DecodePicture(ReadFileText(FixturePath("art-cmyk.jpg")), ArtworkFormat::kJpeg, 300, 150, &why);
  ASSERT_TRUE(cmyk) << why;
  EXPECT_TRUE(testing::Near(testing::ColourAt(*cmyk, 20, 20), 0xD01010, 40))
      << std::hex << testing::ColourAt(*cmyk, 20, 20);
  EXPECT_TRUE(testing::Near(testing::ColourAt(*cmyk, 150, 75), 0x1030D0, 40))
      << std::hex << testing::ColourAt(*cmyk, 150, 75);

  // 300 x 150 into 40 x 20: drawn at 0.13, decoded at 1/4.
  const std::optional<Pixels> small =
      DecodePicture(ReadFileText(FixturePath("art.jpg")), ArtworkFormat::kJpeg, 40, 20, &why);
  ASSERT_TRUE(small) << why;
  // A quarter of 300 x 150 is 75 x 37.5, and the half row rounds up to 38. An eighth would give
  // about 38 x 19, smaller than the 40 x 20 box, and would have to be enlarged.
  EXPECT_EQ(small->width, 75);
  EXPECT_EQ(small->height, 38);
}

}  // namespace
}  // namespace tavonet::label
