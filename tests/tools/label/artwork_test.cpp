// SPDX-License-Identifier: GPL-2.0-or-later
// Artwork files: the format told by the first bytes whatever the name, and the files refused
// before anything is decoded.
#include "label/artwork.h"

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>

#include "label_fixture.h"

namespace tavonet::label {
namespace {

using testing::FixturePath;

TEST(Artwork, FormatIsToldByContent) {
  struct Case {
    const char* name;
    std::string head;
    ArtworkFormat format;
  };
  const Case cases[] = {
      {"PNG signature", std::string("\x89PNG\r\n\x1A\n\0\0", 10), ArtworkFormat::kPng},
      {"JPEG start of image", "\xFF\xD8\xFF\xE0", ArtworkFormat::kJpeg},
      {"PDF header", "%PDF-1.5\n", ArtworkFormat::kPdf},
      {"BMP signature", "BM\x36\x00", ArtworkFormat::kBmp},
      {"SVG", "<svg xmlns='http://www.w3.org/2000/svg'/>", ArtworkFormat::kSvg},
      {"SVG after a byte-order mark, white space and an XML declaration",
       "\xEF\xBB\xBF \n<?xml version='1.0'?>\n<!-- c -->\n<svg/>", ArtworkFormat::kSvg},
      {"XML that is no SVG", "<?xml version='1.0'?><html/>", ArtworkFormat::kUnknown},
      {"text mentioning <svg> not at its start", "see <svg>", ArtworkFormat::kUnknown},
      {"gzip (a compressed SVG is not taken)", "\x1F\x8B\x08\x00", ArtworkFormat::kUnknown},
      {"PNG signature cut short", "\x89PNG", ArtworkFormat::kUnknown},
      {"empty", "", ArtworkFormat::kUnknown},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(IdentifyArtwork(c.head), c.format) << c.name;
  }
  // "<svg" far into a file that only opens with markup is not looked for.
  EXPECT_EQ(IdentifyArtwork("<x>" + std::string(70 * 1024, ' ') + "<svg/>"), ArtworkFormat::kUnknown);
}

TEST(Artwork, LoadsWholeFilesAndRefusesWhatCannotBeArtwork) {
  char dir[] = "/tmp/tvn-label-artwork-XXXXXX";
  ASSERT_NE(::mkdtemp(dir), nullptr);
  const std::string base = dir;
  std::ofstream(base + "/empty").close();
  std::ofstream(base + "/text.txt") << "plain text";
  // A sparse file one byte past the limit: refused by its size, never read.
  std::ofstream(base + "/huge.png").close();
  ASSERT_EQ(::truncate((base + "/huge.png").c_str(), static_cast<off_t>(kMaxArtworkBytes) + 1), 0);
  struct Case {
    std::string path;
    const char* why;  // "" when it loads
  };
  const Case cases[] = {
      {FixturePath("art.png"), ""},
      {FixturePath("art.svg"), ""},
      {base + "/missing.png", "cannot be read: No such file or directory"},
      {base, "is not a regular file"},
      {base + "/empty", "is empty"},
      {base + "/text.txt", "is not a PNG, JPEG, SVG, PDF or BMP file"},
      {base + "/huge.png", "is larger than 64 MiB, the most a label's artwork may be"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.path);
    std::string why;
    const std::optional<Artwork> artwork = LoadArtwork(c.path, &why);
    EXPECT_EQ(why, c.why);
    EXPECT_EQ(artwork.has_value(), std::string(c.why).empty());
    if (artwork) {
      EXPECT_EQ(artwork->bytes, testing::ReadFileText(c.path));
    }
  }
  ASSERT_EQ(std::system(("rm -rf " + base).c_str()), 0);
}

}  // namespace
}  // namespace tavonet::label
