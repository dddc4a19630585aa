// SPDX-License-Identifier: GPL-2.0-or-later
// Labels made from the fixtures: each format fitted and centred on white, the ring mask, a
// template against its golden image, field values, and artwork that must be refused or must
// load nothing from outside itself.
#include "label/label_renderer.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <thread>

#include "label/bitmap_files.h"
#include "label_fixture.h"
#include "loopback_server.h"

namespace tavonet::label {
namespace {

using testing::ColourAt;
using testing::FixtureArtwork;
using testing::Near;

// The fixtures' red and blue are mostly compared through Near, since JPEG is lossy and CMYK has to
// be converted. Bare white can be compared exactly.
constexpr uint32_t kWhite = 0xFFFFFF;
constexpr uint32_t kRed = 0xD01010;
constexpr uint32_t kBlue = 0x1030D0;

// Sets only size and fields. Tests that need a ring or a page fill in a LabelRequest themselves.
Label Make(const Artwork& artwork, int width, int height, FieldValues fields = {}) {
  LabelRequest request;
  request.size = {width, height};
  request.fields = std::move(fields);
  return MakeLabel(artwork, request);
}

// The template's fields as the golden image was made with them.
FieldValues TemplateFields() {
  // The golden image shows these values, so changing one means writing that image anew.
  return {{"title", "Backup 2026"}, {"disc", "3"}, {"discs", "7"}, {"date", "2026-12-31"},
          {"sha256", "9f86d081884c"}};
}

TEST(LabelRenderer, EachFormatIsFittedAndCentredOnWhite) {
  // Every fixture shows the same 2:1 picture: red, with a blue square in its middle.
  struct Size {
    // Four sample points for each size: two in the white bands, one in the red and one in the blue
    // square at the centre.
    int width, height;
    struct { int x, y; uint32_t colour; } points[4];
  };
  // The scale is the smaller of the two ratios. At 200 x 200 the 2:1 picture is limited by width
  // and becomes 200 x 100, leaving 100 rows to split into two bands of 50. At 300 x 120 it is
  // limited by height and becomes 240 x 120, leaving 30 columns on each side.
  const Size sizes[] = {
      // 200 x 100 drawn from y = 50: white bands above and below.
      {200, 200, {{100, 20, kWhite}, {100, 180, kWhite}, {10, 100, kRed}, {100, 100, kBlue}}},
      // 240 x 120 drawn from x = 30: white bands left and right.
      {300, 120, {{10, 60, kWhite}, {290, 60, kWhite}, {40, 60, kRed}, {150, 60, kBlue}}},
  };
  for (const char* name : {"art.png", "art.jpg", "art-cmyk.jpg", "art.svg", "art.pdf"}) {
    // Loaded once and drawn at both sizes, so making a label must not use the artwork up.
    const Artwork artwork = FixtureArtwork(name);
    for (const Size& size : sizes) {
      SCOPED_TRACE(std::string(name) + " at " + std::to_string(size.width) + "x" +
                   std::to_string(size.height));
      const Label label = Make(artwork, size.width, size.height);
      ASSERT_TRUE(label.Made()) << label.refusal;
      EXPECT_EQ(Bmp24Problem(label.bmp, size.width, size.height), "");
      // Ends the test before ColourAt reads at coordinates chosen for this width.
      ASSERT_EQ(label.pixels.width, size.width);
      for (const auto& p : size.points) {
        EXPECT_TRUE(Near(ColourAt(label.pixels, p.x, p.y), p.colour, 40))
            << "at " << p.x << "," << p.y << ": " << std::hex << ColourAt(label.pixels, p.x, p.y);
      }
    }
  }
  // Transparent parts of artwork lie on white, not black.
  const Label alpha = Make(FixtureArtwork("alpha.png"), 100, 100);
  ASSERT_TRUE(alpha.Made()) << alpha.refusal;
  // An exact match: a fully transparent corner must leave the white untouched, without a tint from
  // blending.
  EXPECT_EQ(ColourAt(alpha.pixels, 2, 2), kWhite);
  EXPECT_TRUE(Near(ColourAt(alpha.pixels, 50, 50), kBlue, 8));
}

TEST(LabelRenderer, RingLeavesWhiteOutsideTheDiscAndInItsHub) {
  // 480 pixels span the 120 mm disc: 4 pixels a millimetre. The picture lies at y 120 to 360,
  // its blue square at 192 to 288 each way.
  LabelRequest request;
  request.size = {480, 480};
  request.ring = DiscRing{118, 30};
  const Label masked = MakeLabel(FixtureArtwork("art.png"), request);
  // The same request without its ring gives the unmasked label, which shows that the white at the
  // masked points comes from the ring and not from the artwork.
  request.ring.reset();
  const Label plain = MakeLabel(FixtureArtwork("art.png"), request);
  ASSERT_TRUE(masked.Made() && plain.Made()) << masked.refusal << plain.refusal;
  struct Point {
    int x, y;
    uint32_t masked, plain;
  };
  // A diameter in millimetres times 4, halved, is the radius in pixels: 30 mm gives 60 and 118 mm
  // gives 236. The points (280,280) and (285,285) both lie in the blue square, 40 and 45 pixels
  // from the centre each way, so only the hub's edge between them can make their colours differ.
  const Point points[] = {
      {240, 240, kWhite, kBlue},  // the centre
      {280, 280, kWhite, kBlue},  // 57 pixels out: in the 30 mm hub (60 pixels)
      {285, 285, kBlue, kBlue},   // 64 pixels out: on the ring
      {310, 240, kRed, kRed},     // 70 pixels out: on the ring
      {10, 130, kWhite, kRed},    // 255 pixels out: beyond 118 mm (236 pixels)
  };
  for (const Point& p : points) {
    EXPECT_TRUE(Near(ColourAt(masked.pixels, p.x, p.y), p.masked)) << p.x << "," << p.y;
    EXPECT_TRUE(Near(ColourAt(plain.pixels, p.x, p.y), p.plain)) << p.x << "," << p.y;
  }
}

TEST(LabelRenderer, TemplateMatchesItsGoldenImage) {
  // TAVONET_UPDATE_GOLDEN=1 writes the golden image anew (look at it before committing it).
  const std::string golden = testing::FixturePath("golden/disc-template-240.png");
  const Label label = Make(FixtureArtwork("disc-template.svg"), 240, 240, TemplateFields());
  ASSERT_TRUE(label.Made()) << label.refusal;
  // Only the variable's presence counts, not its value. The test then goes on to read back the
  // file it has just written, so an update run also checks that the image survives being saved and
  // loaded.
  if (std::getenv("TAVONET_UPDATE_GOLDEN") != nullptr) {
    ASSERT_TRUE(testing::WritePngWithCairo(label.pixels, golden));
  }
  const Pixels expected = testing::ReadPngWithCairo(golden);
  // A golden file that cannot be read comes back as empty pixels, and this check stops the test
  // there with the path in the message.
  ASSERT_EQ(expected.width, 240) << golden;
  const testing::Difference d = testing::Compare(label.pixels, expected);
  // Of 57,600 pixels at most 288 may be far off. That leaves room for small differences in how
  // edges and text are drawn, while the mean below catches a slight shift spread over the whole
  // image.
  EXPECT_LE(d.farShare, 0.005);
  EXPECT_LE(d.meanChannel, 1.5);
}

TEST(LabelRenderer, FieldValuesMakeTheLabelAndAMissingOneIsRefused) {
  const Artwork artwork = FixtureArtwork("disc-template.svg");
  FieldValues fields = TemplateFields();
  const Label backup = Make(artwork, 240, 240, fields);
  fields["title"] = "Archive";
  const Label archive = Make(artwork, 240, 240, fields);
  ASSERT_TRUE(backup.Made() && archive.Made()) << backup.refusal << archive.refusal;
  // More than 115 of the 57,600 pixels must change, which shows that the title's value really
  // reaches the drawing.
  EXPECT_GT(testing::Compare(backup.pixels, archive.pixels).farShare, 0.002);
  // Markup in a value is text on the label, not markup.
  fields["title"] = "</text><rect width=\"240\" height=\"240\" fill=\"red\"/><text>";
  const Label escaped = Make(artwork, 240, 240, fields);
  ASSERT_TRUE(escaped.Made()) << escaped.refusal;
  EXPECT_FALSE(Near(ColourAt(escaped.pixels, 120, 30), 0xFF0000, 60));

  // Erased in one order and reported in the other: both the sentence and the list give the names
  // alphabetically.
  fields.erase("title");
  fields.erase("sha256");
  const Label missing = Make(artwork, 240, 240, fields);
  EXPECT_FALSE(missing.Made());
  EXPECT_EQ(missing.refusal, "names {sha256} and {title}, for which no value is given");
  EXPECT_EQ(missing.missingFields, (std::vector<std::string>{"sha256", "title"}));
  // A refused label carries no bitmap, so a caller cannot write out a half-filled one.
  EXPECT_TRUE(missing.bmp.empty());
}

TEST(LabelRenderer, SvgLoadsNothingItReferences) {
  // A listener that records any connection, and a red picture on disk that must not appear.
  tavonet::testing::LoopbackServer listener({tavonet::testing::ReplyWith("HTTP/1.1 404 No\r\n\r\n")});
  const std::string url = "http://127.0.0.1:" + std::to_string(listener.Port());
  const std::string file = "file://" + testing::FixturePath("art.png");
  // One reference for each way an SVG can reach outside itself: stylesheet import, font, paint,
  // image, use, XInclude and filter image, by http, by file URL and by relative name. The green
  // rectangle is drawn first, so a picture that did load would cover it with red and blue.
  const std::string svg =
      "<?xml version='1.0'?>\n"
      "<svg xmlns='http://www.w3.org/2000/svg' xmlns:xlink='http://www.w3.org/1999/xlink'\n"
      "     xmlns:xi='http://www.w3.org/2001/XInclude' width='100' height='100'>\n"
      "  <style>@import url(" + url + "/style.css);\n"
      "    @font-face { font-family: Far; src: url(" + url + "/far.ttf); }\n"
      "    .far { font-family: Far; fill: url(" + url + "/paint.svg#p); }</style>\n"
      "  <rect width='100' height='100' fill='#20a040'/>\n"
      "  <image href='" + url + "/picture.png' width='100' height='100'/>\n"
      "  <image xlink:href='" + file + "' width='100' height='100'/>\n"
      "  <image href='art.png' width='100' height='100'/>\n"
      "  <use href='" + url + "/shapes.svg#shape'/>\n"
      "  <use href='" + file + "#x'/>\n"
      "  <xi:include href='" + url + "/more.svg'/>\n"
      "  <filter id='f'><feImage href='" + url + "/fe.png'/></filter>\n"
      "  <rect width='10' height='10' filter='url(#f)'/>\n"
      "  <text class='far' x='5' y='50'>far</text>\n"
      "</svg>\n";
  const Label label = Make(testing::ArtworkOf(svg, "refs.svg"), 100, 100);
  // The label must still be made: outside references are left undrawn and do not cause a refusal.
  ASSERT_TRUE(label.Made()) << label.refusal;
  // Every third pixel each way gives 34 x 34 samples, close enough together to find a picture that
  // fills the label.
  for (int y = 0; y < 100; y += 3) {
    for (int x = 0; x < 100; x += 3) {
      const uint32_t c = ColourAt(label.pixels, x, y);
      ASSERT_FALSE(Near(c, kRed, 60) || Near(c, kBlue, 60)) << x << "," << y << std::hex << c;
    }
  }
  // External entities are not fetched either: such a document is refused.
  for (const std::string& entity : {url + "/entity.txt", file}) {
    const std::string withEntity = "<?xml version='1.0'?><!DOCTYPE svg [<!ENTITY outside SYSTEM '" +
                                   entity +
                                   "'>]><svg xmlns='http://www.w3.org/2000/svg'><text>&outside;"
                                   "</text></svg>";
    // rfind with position 0 can match only at the start, so this tests for a prefix. The rest of
    // the message is left open.
    EXPECT_EQ(Make(testing::ArtworkOf(withEntity), 50, 50).refusal.rfind("is not a usable SVG", 0),
              0u);
  }
  // A connection would have been accepted by now.
  std::this_thread::sleep_for(std::chrono::milliseconds(200));
  // One listener stands behind every http URL above, so this count covers the drawing as well as
  // the entity document.
  EXPECT_EQ(listener.Connections(), 0);
}

TEST(LabelRenderer, EmbeddedPicturesAreDrawnAndEmbeddedBombsRefused) {
  // The URL goes between single quotes, which base64 never contains, so it needs no escaping.
  const auto svgWith = [](const std::string& url) {
    return "<svg xmlns='http://www.w3.org/2000/svg' width='300' height='150'><image href='" + url +
           "' width='300' height='150'/></svg>";
  };
  const std::string picture = testing::ReadFileText(testing::FixturePath("art.png"));
  const Label embedded =
      Make(testing::ArtworkOf(svgWith("data:image/png;base64," + testing::Base64(picture))), 200, 100);
  ASSERT_TRUE(embedded.Made()) << embedded.refusal;
  // The 300 x 150 picture fills the 200 x 100 label exactly, so a point near the left edge is red
  // only if the embedded PNG was really drawn.
  EXPECT_TRUE(Near(ColourAt(embedded.pixels, 10, 50), kRed, 40));

  // A tiny file that declares 10,000,000,000 pixels, which at four bytes each would take 40 GB to
  // decode.
  const std::string bomb = testing::PngDeclaring(100000, 100000);
  const std::string bombSvg = svgWith("data:image/png;base64," + testing::Base64(bomb));
  struct Case {
    const char* name;
    std::string svg;
  };
  // The second row gives a false media type and writes the scheme in capitals, so the check has to
  // go by the decoded bytes and ignore case. The third hides the bomb one SVG deeper, so embedded
  // SVGs must be searched in turn.
  const Case cases[] = {
      {"base64 PNG", bombSvg},
      {"declared as something else", svgWith("DATA:application/octet-stream;BASE64," +
                                             testing::Base64(bomb))},
      {"inside an embedded SVG",
       svgWith("data:image/svg+xml;base64," + testing::Base64(bombSvg))},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const auto start = std::chrono::steady_clock::now();
    const Label label = Make(testing::ArtworkOf(c.svg), 1400, 1400);
    // All three disguises must end in the same refusal, naming the declared size.
    EXPECT_EQ(label.refusal.rfind("embeds a PNG that declares 100000 x 100000 pixels", 0), 0u)
        << label.refusal;
    // The bound on time shows that the refusal comes from the header and not from an attempt to
    // decode or draw.
    EXPECT_LT(std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count(), 1.0);
  }
}

TEST(LabelRenderer, PdfPageIsChosenAndOnlyAPdfHasPages) {
  LabelRequest request;
  request.size = {100, 100};
  // Pages count from 1: in this two-page file 2 is the last, and 3 is refused below. The second
  // page has a green of its own, so drawing the first page by mistake would show.
  request.page = 2;
  const Label second = MakeLabel(FixtureArtwork("art.pdf"), request);
  ASSERT_TRUE(second.Made()) << second.refusal;
  EXPECT_TRUE(Near(ColourAt(second.pixels, 50, 50), 0x1AB333, 40))
      << std::hex << ColourAt(second.pixels, 50, 50);
  request.page = 3;
  EXPECT_EQ(MakeLabel(FixtureArtwork("art.pdf"), request).refusal,
            "has 2 pages; page 3 was asked for");
  // A page asked of artwork without pages is refused and not ignored, so that a mistaken option is
  // noticed.
  request.page = 2;
  EXPECT_EQ(MakeLabel(FixtureArtwork("art.png"), request).refusal, "is PNG, not PDF: it has no page 2");
}

TEST(LabelRenderer, BmpIsTakenAsItIs) {
  std::string bmp = "BM";
  // Only the two signature bytes are real. The filler is no bitmap header, so the label can equal
  // the input only if nothing parsed or redrew it, although a size and a ring are set.
  bmp += std::string(200, '\x07');
  LabelRequest request;
  request.size = {50, 50};
  request.ring = DiscRing{118, 22};
  const Label label = MakeLabel(testing::ArtworkOf(bmp), request);
  ASSERT_TRUE(label.Made());
  EXPECT_EQ(std::string(label.bmp.begin(), label.bmp.end()), bmp);
  // Nothing was drawn, so a label made from a BMP has no pixels to read back.
  EXPECT_TRUE(label.pixels.words.empty());
}

TEST(LabelRenderer, CorruptVectorArtworkIsRefusedInOneLine) {
  const std::string svg = testing::ReadFileText(testing::FixturePath("art.svg"));
  const std::string pdf = testing::ReadFileText(testing::FixturePath("art.pdf"));
  // Every object's header spoilt: nothing is left for poppler to rebuild the file from.
  std::string pdfNoObjects = pdf;
  // Both words have four characters, so every offset in the file stays the same. The replacement
  // does not contain the text searched for, so the loop moves forward and ends. "endobj" has no
  // space before "obj" and is left alone.
  for (size_t at = pdfNoObjects.find(" obj"); at != std::string::npos;
       at = pdfNoObjects.find(" obj", at)) {
    pdfNoObjects.replace(at, 4, " job");
  }
  struct Case {
    const char* name;
    std::string bytes;
    const char* refusal;  // how it starts
  };
  // Texts that end in "librsvg: " or "poppler: " are prefixes, as the library's own words follow.
  // Cutting 200 bytes removes the %%EOF and is caught by the check for it. The row with head and
  // end only keeps the last 20 bytes, passes that check, and must be refused by poppler.
  const Case cases[] = {
      {"SVG cut short", svg.substr(0, svg.size() / 2), "is not a usable SVG (librsvg: "},
      {"SVG that is no XML", "<svg><<<", "is not a usable SVG (librsvg: "},
      {"PDF cut short", pdf.substr(0, pdf.size() - 200), "is truncated (no %%EOF at its end)"},
      {"PDF cut before its pages", pdf.substr(0, 300), "is truncated (no %%EOF at its end)"},
      {"PDF head and end only", pdf.substr(0, 20) + pdf.substr(pdf.size() - 20),
       "is truncated or corrupt (poppler: "},
      {"PDF without objects", pdfNoObjects, "is truncated or corrupt (poppler: "},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const Label label = Make(testing::ArtworkOf(c.bytes), 100, 100);
    EXPECT_EQ(label.refusal.rfind(c.refusal, 0), 0u) << label.refusal;
    // The message includes text from a library, which must not bring line breaks into it.
    EXPECT_EQ(label.refusal.find('\n'), std::string::npos);
    EXPECT_TRUE(label.bmp.empty());
  }
}

}  // namespace
}  // namespace tavonet::label
