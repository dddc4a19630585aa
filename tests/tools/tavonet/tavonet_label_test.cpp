// SPDX-License-Identifier: GPL-2.0-or-later
// tavonet label and tavonet burn --label run as processes: every artwork format rendered at two
// sizes and read back by readers of their own (Python's standard library for the BMP header,
// ImageMagick's identify), a preview holding the bitmap's very pixels, a burn whose spooled
// label is the bitmap tavonet label makes, and labels refused before anything is uploaded.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include "tool_fixture.h"

namespace tavonet::testing {
namespace {

// The tests run the tool as a separate process and judge it by its exit code, its exact messages
// and the bytes it leaves behind. Each test works in a fresh temporary folder that the fixture
// makes and removes, and is skipped when the outside readers are not installed. Rendering is
// checked through those readers, whose one-line answers are compared as text. The tests that burn
// also start a simulator, and its spool and log show what did or did not reach the server.
// Expected messages hold placeholders for the two folders, which the fixture fills in before
// comparing.
constexpr char kFixtures[] = TAVONET_TEST_LABEL_FIXTURES;

std::string Fixture(const std::string& name) { return std::string(kFixtures) + "/" + name; }

// Only the end of the text is trimmed, so a message can be compared whole without its final
// newline.
std::string Trimmed(std::string text) {
  while (!text.empty() && (text.back() == '\n' || text.back() == ' ')) text.pop_back();
  return text;
}

// Cuts at the last space: the signature is the last word of the identify line and depends on the
// pixels, so no fixed text can be expected for it. "BMP3 600 480 8 srgb SIGNATURE" becomes "BMP3
// 600 480 8 srgb".
std::string WithoutSignature(const std::string& identified) {
  return identified.substr(0, identified.rfind(' '));
}

class ToolLabelTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // The skip leaves SetUp before the folder is made, so dir_ is then still empty.
    if (::access("/usr/bin/identify", X_OK) != 0 || ::access("/usr/bin/python3", X_OK) != 0) {
      GTEST_SKIP() << "needs /usr/bin/identify (imagemagick) and /usr/bin/python3";
    }
    dir_ = MakeTempDir();
  }
  void TearDown() override {
    // GoogleTest calls TearDown after a skip in SetUp too; the check keeps RemoveTree from getting
    // an empty path.
    if (!dir_.empty()) RemoveTree(dir_);
  }
  std::string Out(const std::string& name) const { return dir_ + "/" + name; }
  // An expected line with FIXTURES and DIR standing for the fixture folder and the test's own.
  std::string Filled(std::string line) const {
    // Only the first occurrence of each word is replaced, so an expected line can name each folder
    // once. "DIR/cut.png" becomes the path of cut.png in the test's folder.
    for (const auto& [from, to] : {std::pair<std::string, std::string>{"FIXTURES", kFixtures},
                                   {"DIR", dir_}}) {
      if (line.find(from) != std::string::npos) line.replace(line.find(from), from.size(), to);
    }
    return line;
  }

  std::string dir_;
};

TEST_F(ToolLabelTest, EveryFormatAtTwoSizesIsA24BitBmpOtherReadersAgreeOn) {
  for (const char* art : {"art.png", "art.jpg", "art.svg", "art.pdf"}) {
    // The second size is neither square nor a multiple of four wide: a row of 1417 pixels takes
    // 4251 bytes and is padded to 4252, while one of 300 takes 900 and needs no padding. Swapped
    // sides or wrong padding would thus show only there.
    for (const char* size : {"300x300", "1417x1063"}) {
      SCOPED_TRACE(std::string(art) + " at " + size);
      const std::string bmp = Out("label.bmp");
      const ProcessResult r =
          RunTool({"label", Fixture(art), "--label-size", size, "-o", bmp, "--quiet"});
      ASSERT_EQ(r.exitCode, 0) << r.err;
      // Both start as the whole size and are cut at the x: "1417x1063" gives w "1417" and h
      // "1063".
      std::string w = size, h = size;
      w = w.substr(0, w.find('x'));
      h = h.substr(h.find('x') + 1);
      // The pixels start at byte 54, after the 14-byte file header and the 40-byte info header;
      // then come width, height, 1 plane, 24 bits per pixel and 0 for no compression.
      EXPECT_EQ(BmpHeaderByPython(bmp), "BM True 54 40 " + w + " " + h + " 1 24 0 True");
      const std::string identified = IdentifySays(bmp);
      EXPECT_EQ(WithoutSignature(identified), "BMP3 " + w + " " + h + " 8 srgb");
      // The preview holds exactly the bitmap's pixels.
      const std::string png = Out("preview.png");
      ASSERT_EQ(RunTool({"label", Fixture(art), "--label-size", size, "-o", png}).exitCode, 0);
      // Replaces the format word alone, so size, depth, colour space and signature must all match.
      // The signature is computed from the pixels, not from the file's bytes, and so can be equal
      // for a BMP and a PNG.
      EXPECT_EQ(IdentifySays(png), "PNG" + identified.substr(identified.find(' ')));
    }
  }
}

TEST_F(ToolLabelTest, BurnSpoolsTheBitmapTheLabelCommandMakes) {
  TAVONET_REQUIRE_NETNS();
  Sim sim;
  ASSERT_TRUE(sim.Started()) << sim.Log();
  const std::string image = Out("disc.iso");
  WriteFileText(image, RandomBytes(300 * 1024));
  // Shared by both commands below, so that a difference between the two bitmaps cannot come from
  // differing options.
  const std::vector<std::string> rendering = {"--label-size", "600x480", "--label-ring", "118:22",
                                              "--field", "title=Backup 2026", "--field", "disc=3",
                                              "--field", "discs=7"};
  std::vector<std::string> burn = {"burn", sim.Address(), image, "--label",
                                   Fixture("disc-template.svg"), "--user", "alice", "--quiet"};
  burn.insert(burn.end(), rendering.begin(), rendering.end());
  const ProcessResult burned = RunTool(burn, {{"TAVONET_PASSWORD", sim.Password()}});
  ASSERT_EQ(burned.exitCode, 0) << burned.err;
  EXPECT_EQ(burned.out, "job id: 1\nlabel: added\n");
  const std::string spooled = sim.Spool() + "/job-1/label.bmp";
  EXPECT_EQ(BmpHeaderByPython(spooled), "BM True 54 40 600 480 1 24 0 True");
  // The signature is left out here; the byte comparison at the end covers the pixels.
  EXPECT_EQ(WithoutSignature(IdentifySays(spooled)), "BMP3 600 480 8 srgb");

  // The same options with the same image (its name, size and SHA-256 in the fields) make the
  // same bytes.
  std::vector<std::string> label = {"label", Fixture("disc-template.svg"), "--image", image,
                                    "-o", Out("label.bmp"), "--quiet"};
  label.insert(label.end(), rendering.begin(), rendering.end());
  const ProcessResult made = RunTool(label);
  ASSERT_EQ(made.exitCode, 0) << made.err;
  EXPECT_EQ(ReadFileText(Out("label.bmp")), ReadFileText(spooled));
}

TEST_F(ToolLabelTest, LabelsThatCannotBeMadeAreRefusedBeforeAnyUpload) {
  TAVONET_REQUIRE_NETNS();
  Sim sim;
  ASSERT_TRUE(sim.Started()) << sim.Log();
  const std::string image = Out("disc.iso");
  WriteFileText(image, RandomBytes(64 * 1024));
  const std::string png = ReadFileText(Fixture("art.png"));
  // The first half keeps the PNG signature, so the file is still taken for a PNG and fails only
  // when libpng decodes it.
  WriteFileText(Out("cut.png"), png.substr(0, png.size() / 2));
  WriteFileText(Out("small.bmp"), SmallBmp(8, 8));
  struct Case {
    const char* name;
    std::vector<std::string> args;  // after "burn SERVER IMAGE --user alice"
    const char* line;               // the one line, DIR standing for the test's folder
  };
  const Case cases[] = {
      {"a field nothing gives", {"--label", Fixture("disc-template.svg")},
       "tavonet: FIXTURES/disc-template.svg names {title}, for which no value is given "
       "(--field title=VALUE sets it)"},
      {"a truncated picture", {"--label", Out("cut.png")},
       "tavonet: DIR/cut.png is truncated or corrupt (libpng: "},
      {"a BMP asked to be resized", {"--label", Out("small.bmp"), "--label-size", "100x100"},
       "tavonet: DIR/small.bmp is a BMP, sent as it is: --label-size, --label-ring and "
       "--label-page apply to PNG, JPEG, SVG and PDF artwork"},
      {"a page of no PDF", {"--label", Fixture("art.svg"), "--label-page", "2"},
       "tavonet: FIXTURES/art.svg is SVG, not PDF: it has no page 2"},
      {"a bad size", {"--label", Fixture("art.svg"), "--label-size", "99999x1"},
       "tavonet: --label-size: '99999x1': a side of 99999 pixels is not from 16 to 4096"},
      {"a bad field", {"--label", Fixture("art.svg"), "--field", "ti tle=x"},
       "tavonet: --field: 'ti tle' is not a field name (a letter or _, then letters, digits and _)"},
  };
  // One simulator serves all the cases, so the checks after the loop cover every refusal at once.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<std::string> args = {"burn", sim.Address(), image, "--user", "alice", "--quiet"};
    args.insert(args.end(), c.args.begin(), c.args.end());
    const ProcessResult r = RunTool(args, {{"TAVONET_PASSWORD", sim.Password()}});
    EXPECT_EQ(r.exitCode, 2) << r.err;
    const std::vector<std::string> lines = Lines(r.err);
    // Must stop the test on failure, since lines[0] is read next.
    ASSERT_EQ(lines.size(), 1u) << r.err;
    const std::string want = Filled(c.line);
    // Compares only the beginning, because the truncated picture's message goes on with libpng's
    // own words.
    EXPECT_EQ(lines[0].substr(0, want.size()), want);
  }
  // Nothing reached the server: no upload, not even a request.
  struct stat st {};
  // A fresh simulator numbers its first job 1, so any accepted upload would have made this folder.
  EXPECT_NE(::stat((sim.Spool() + "/job-1").c_str(), &st), 0);
  EXPECT_EQ(sim.Log().find(" PUT "), std::string::npos) << sim.Log();
  EXPECT_EQ(sim.Log().find(" GET "), std::string::npos) << sim.Log();
}

TEST_F(ToolLabelTest, LabelCommandWritesOnlyWhatItCanMake) {
  struct Case {
    const char* name;
    // The whole command line after the tool's name, unlike the burn cases above.
    std::vector<std::string> args;
    const char* line;
  };
  WriteFileText(Out("small.bmp"), SmallBmp(8, 8));
  // The last case gives the title but no image: a burn takes {sha256} from the image it sends,
  // while the label command has it only from --image or --field.
  const Case cases[] = {
      {"an output of no known kind", {"label", Fixture("art.png"), "-o", Out("label.gif")},
       "tavonet: -o: DIR/label.gif must end in .bmp (the label) or .png (a preview of it)"},
      {"a preview of a BMP", {"label", Out("small.bmp"), "-o", Out("label.png")},
       "tavonet: DIR/small.bmp is a BMP, sent as it is: it has no preview (-o FILE.bmp copies it)"},
      {"{sha256} without --image", {"label", Fixture("disc-template.svg"), "-o", Out("l.bmp"),
                                    "--field", "title=t"},
       "tavonet: FIXTURES/disc-template.svg names {sha256}, for which no value is given "
       "(--field sha256=VALUE sets it)"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const ProcessResult r = RunTool(c.args);
    EXPECT_EQ(r.exitCode, 2) << r.err;
    const std::string want = Filled(c.line);
    // The whole of standard error must match, so a second line would fail the test.
    EXPECT_EQ(Trimmed(r.err), want);
  }
  // Nothing was written, not even a temporary file.
  EXPECT_EQ(RunProcess({"/bin/ls", dir_}).out, "small.bmp\n");
  // A BMP is copied as it is.
  ASSERT_EQ(RunTool({"label", Out("small.bmp"), "-o", Out("copy.bmp")}).exitCode, 0);
  // Relies on SmallBmp giving the same bytes for the same size at each call.
  EXPECT_EQ(ReadFileText(Out("copy.bmp")), SmallBmp(8, 8));
}

}  // namespace
}  // namespace tavonet::testing
