// The file rules of tavonet watch: which names are taken as images, the names a second image of
// the same name gets, where --label-from points, SHA-256 of a file, and moves that never replace.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <fstream>

#include "watch_files.h"

namespace tavonet::tool::watch {
namespace {

TEST(WatchNames, OnlyFinishedImagesAreTaken) {
  struct Case {
    const char* name;
    bool image;
  };
  const Case cases[] = {
      {"disc.iso", true},       {"disc", true},          {"Disc Image.IMG", true},
      {".disc.iso", false},     {".", false},            {"disc.iso.part", false},
      {"disc.iso.PART", false}, {"disc.tmp", false},     {"disc.bmp", false},
      {"DISC.BMP", false},      {"disc.part.iso", true}, {"disc.iso.json", true},
  };
  for (const Case& c : cases) EXPECT_EQ(IsImageName(c.name), c.image) << c.name;
}

TEST(WatchNames, NumberedNamesKeepTheExtension) {
  EXPECT_EQ(NumberedName("disc.iso", 2), "disc-2.iso");
  EXPECT_EQ(NumberedName("disc", 3), "disc-3");
  EXPECT_EQ(NumberedName("a.b.iso", 2), "a.b-2.iso");
  EXPECT_EQ(StemOf("disc.iso"), "disc");
  EXPECT_EQ(StemOf("disc"), "disc");
}

TEST(WatchNames, LabelRules) {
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

TEST(WatchFiles, HashesAndMovesWithoutReplacing) {
  char pattern[] = "/tmp/tvn-watch-parts-XXXXXX";
  ASSERT_NE(::mkdtemp(pattern), nullptr);
  const std::string dir = pattern;
  std::ofstream(dir + "/a") << "abc";
  std::ofstream(dir + "/b") << "other";
  uint64_t size = 0;
  EXPECT_EQ(Sha256OfFile(dir + "/a", &size),
            "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad");
  EXPECT_EQ(size, 3u);
  EXPECT_EQ(MoveNoReplace(dir + "/a", dir + "/b"), EEXIST);
  EXPECT_TRUE(Exists(dir + "/a"));
  EXPECT_EQ(MoveNoReplace(dir + "/a", dir + "/c"), 0);
  EXPECT_FALSE(Exists(dir + "/a"));
  WriteJsonFile(dir, "r.json", {{"state", "done"}});
  EXPECT_EQ(ReadJsonFile(dir + "/r.json")->value("state", ""), "done");
  EXPECT_FALSE(ReadJsonFile(dir + "/c").has_value());  // "abc" is no JSON object
  for (const char* name : {"b", "c", "r.json"}) ::unlink((dir + "/" + name).c_str());
  EXPECT_EQ(::rmdir(dir.c_str()), 0);
}

}  // namespace
}  // namespace tavonet::tool::watch
