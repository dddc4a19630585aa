// SPDX-License-Identifier: GPL-2.0-or-later
// Names in the hot folder: which are taken as images, labels in any case, numbered names, and
// names that fit the file system however long the image's name is.
#include "hotfolder/folder_layout.h"

#include <gtest/gtest.h>

#include <set>
#include <string>
#include <vector>

#include "hotfolder/label_rule.h"
#include "runner_fixture.h"

namespace tavonet::hotfolder {
namespace {

TEST(HotFolderNames, OnlyFinishedImagesAreTaken) {
  struct Case {
    const char* name;
    bool image;
  };
  const Case cases[] = {
      {"disc.iso", true},       {"disc", true},          {"Disc Image.IMG", true},
      {".disc.iso", false},     {".", false},            {"disc.iso.part", false},
      {"disc.iso.PART", false}, {"disc.tmp", false},     {"disc.bmp", false},
      {"DISC.BMP", false},      {"disc.part.iso", true}, {"disc.iso.json", true},
      {"done", false},          {"uncertain", false},    {"failed", false},
      {"art.svg", false},       {"Art.PDF", false},      {"photo.jpeg", false},
      {"scan.png", false},      {"x.jpg", false},        {".svg", false},
  };
  for (const Case& c : cases) EXPECT_EQ(IsImageName(c.name), c.image) << c.name;
}

TEST(HotFolderNames, NumberedNamesKeepTheExtension) {
  EXPECT_EQ(NumberedName("disc.iso", 2), "disc-2.iso");
  EXPECT_EQ(NumberedName("disc", 3), "disc-3");
  EXPECT_EQ(NumberedName("a.b.iso", 2), "a.b-2.iso");
  EXPECT_EQ(StemOf("disc.iso"), "disc");
  EXPECT_EQ(StemOf("disc"), "disc");
}

TEST(HotFolderNames, LabelsMatchTheirImageInAnyCase) {
  EXPECT_TRUE(IsLabelOf("UP.BMP", "UP.ISO"));
  EXPECT_TRUE(IsLabelOf("up.bmp", "UP.ISO"));
  EXPECT_TRUE(IsLabelOf("Up.Bmp", "up.iso"));
  EXPECT_FALSE(IsLabelOf("up2.bmp", "up.iso"));
  EXPECT_FALSE(IsLabelOf("up.iso.bmp", "up.iso"));
  EXPECT_TRUE(IsLabelOf("up.SVG", "up.iso"));
  EXPECT_TRUE(IsLabelOf("up.jpeg", "up.iso"));
  EXPECT_FALSE(IsLabelOf("up.txt", "up.iso"));
  // A folder's label is named after its whole name.
  EXPECT_TRUE(IsLabelOf("photos.2024.svg", "photos.2024", true));
  EXPECT_FALSE(IsLabelOf("photos.svg", "photos.2024", true));
  EXPECT_EQ(NumberedName("photos.2024", 2, true), "photos.2024-2");
}

// The label beside an item: its exact name first, then any case, each in the order .bmp, .png,
// .jpg, .jpeg, .svg, .pdf.
TEST(HotFolderNames, TheLabelBesideIsFoundInOneOrder) {
  struct Case {
    const char* name;
    std::vector<std::string> files;
    const char* item;
    bool folder;
    const char* found;
  };
  const Case cases[] = {
      {"only an SVG", {"disc.iso", "disc.svg"}, "disc.iso", false, "disc.svg"},
      {"a BMP before an SVG", {"disc.svg", "disc.bmp"}, "disc.iso", false, "disc.bmp"},
      {"the exact name before one in other letters", {"DISC.BMP", "disc.pdf"}, "disc.iso", false,
       "disc.pdf"},
      {"other letters", {"DISC.PNG"}, "disc.iso", false, "DISC.PNG"},
      {"a folder's, after its whole name", {"scans.2024.svg", "scans.svg"}, "scans.2024", true,
       "scans.2024.svg"},
      {"none", {"other.svg", "disc.txt"}, "disc.iso", false, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string dir = testing::MakeTempDir();
    for (const std::string& file : c.files) testing::WriteText(dir + "/" + file, "x");
    EXPECT_EQ(FindLabelBeside(dir, c.item, c.folder), c.found);
    EXPECT_EQ(LabelPathFor(ParseLabelRule("art/{name}.svg"), dir, c.item, c.folder),
              dir + "/art/" + (c.folder ? std::string(c.item) : StemOf(c.item)) + ".svg");
    testing::RemoveTree(dir);
  }
}

TEST(HotFolderNames, LabelRules) {
  EXPECT_EQ(ParseLabelRule("").kind, LabelRule::kBeside);
  EXPECT_EQ(ParseLabelRule("beside").kind, LabelRule::kBeside);
  EXPECT_EQ(ParseLabelRule("none").kind, LabelRule::kNone);
  const LabelRule pattern = ParseLabelRule("labels/{name}.bmp");
  EXPECT_EQ(LabelPathFor(pattern, "/hot", "disc.iso"), "/hot/labels/disc.bmp");
  EXPECT_EQ(LabelPathFor(ParseLabelRule("/art/one.bmp"), "/hot", "disc.iso"), "/art/one.bmp");
  EXPECT_EQ(LabelPathFor(ParseLabelRule("/art/{name}-{name}.bmp"), "/hot", "x.iso"),
            "/art/x-x.bmp");
  EXPECT_EQ(LabelPathFor(ParseLabelRule("beside"), "/hot", "disc.iso"), "");
}

// Names of 245-255 bytes: the receipt (+5), a numbered name (+2) and the journal's temporary
// file must all fit 255 bytes, stay apart, and keep what a person reads.
TEST(HotFolderNames, EveryNameFitsTheFileSystemLimit) {
  const std::string multibyte = "\xC3\xA9";  // "é": a cut must not split it
  struct Case {
    const char* name;
    std::string image;
  };
  const Case cases[] = {
      {"245 bytes", std::string(241, 'a') + ".iso"},
      {"255 bytes", std::string(251, 'b') + ".iso"},
      {"255 bytes without extension", std::string(255, 'c')},
      {"two-byte characters", [&] {
         std::string s;
         while (s.size() < 250) s += multibyte;
         return s + ".iso";
       }()},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ASSERT_LE(c.image.size(), 255u);
    std::set<std::string> names;
    for (const std::string& made :
         {ReceiptNameOf(c.image), FitName(NumberedName(c.image, 2)),
          ReceiptNameOf(FitName(NumberedName(c.image, 2))), JournalName(c.image) + ".tmp"}) {
      EXPECT_LE(made.size(), 255u) << made;
      EXPECT_TRUE(names.insert(made).second) << "made twice: " << made;
      // Valid UTF-8 still: no continuation byte right after the cut's mark.
      const size_t mark = made.find('~');
      if (mark != std::string::npos && mark > 0) {
        EXPECT_NE(static_cast<unsigned char>(made[mark - 1]) & 0xC0, 0xC0) << "cut inside a character";
      }
    }
    const std::string receipt = ReceiptNameOf(c.image);
    EXPECT_EQ(receipt.substr(receipt.size() - 5), ".json");
    EXPECT_EQ(receipt.substr(0, 20), c.image.substr(0, 20));
  }
  // A short name is left as it is; two long names that differ only at their end stay apart.
  EXPECT_EQ(ReceiptNameOf("disc.iso"), "disc.iso.json");
  EXPECT_NE(ReceiptNameOf(std::string(250, 'x') + "1.iso"), ReceiptNameOf(std::string(250, 'x') + "2.iso"));
}

}  // namespace
}  // namespace tavonet::hotfolder
