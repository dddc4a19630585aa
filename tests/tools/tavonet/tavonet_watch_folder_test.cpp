// SPDX-License-Identifier: GPL-2.0-or-later
// tavonet watch against tavonet-sim with folders dropped into the hot folder, checked by readers
// nobody here wrote: each disc of a spanned folder is burned as the image tavonet image makes of
// the folder with the same date and medium, and osirrox finds the whole folder on the set's
// discs; a label template gives each disc a bitmap of its own that Python's struct module and
// ImageMagick read as a 24-bit BMP of the configured size; a label that cannot be made fails its
// image or folder with nothing uploaded.
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <sys/stat.h>
#include <unistd.h>

#include <set>
#include <string>
#include <vector>

#include "folder_files.h"
#include "hot_folder_fixture.h"
#include "tool_fixture.h"

namespace tavonet::testing {
namespace {

using nlohmann::json;

constexpr char kEpoch[] = "1700000000";

class ToolWatchFolderTest : public ::testing::Test {
 protected:
  void SetUp() override {
    TAVONET_REQUIRE_NETNS();
    for (const char* reader : {"/usr/bin/osirrox", "/usr/bin/bsdtar", "/usr/bin/identify",
                               "/usr/bin/python3"}) {
      if (::access(reader, X_OK) != 0) GTEST_SKIP() << "needs " << reader;
    }
  }
};

// Runs a shell line; its standard output.
std::string Shell(const std::string& line) {
  const ProcessResult r = RunProcess({"/bin/sh", "-c", line}, {}, 60.0);
  EXPECT_EQ(r.exitCode, 0) << line << "\n" << r.err;
  return r.out;
}

TEST_F(ToolWatchFolderTest, AFolderIsBurnedAsTheDiscsTavonetImageMakesEachWithItsOwnLabel) {
  SpoolSim sim({}, 100);
  ASSERT_TRUE(sim.Started()) << sim.Log();
  HotFolder hot(sim);
  // Sizes no multiple of 2 KiB or of the 64 KiB upload piece, over three discs of 1 MiB.
  const std::string stage = hot.base + "/scans";
  ::mkdir(stage.c_str(), 0755);
  ::mkdir((stage + "/2026").c_str(), 0755);
  for (int i = 0; i < 7; ++i) {
    ASSERT_TRUE(WriteSeededFile(stage + (i % 2 ? "/2026/scan-" : "/scan-") + std::to_string(i) +
                                    ".tif",
                                300001 + 2049 * i, i + 1));
  }
  const std::string config = hot.base + "/watch.conf";
  WriteFileText(config, "medium = \"1M\"\nlabel_size = \"400x400\"\n[label_fields]\n"
                        "title = \"Scans 2026\"\n[[server]]\naddress = \"" + sim.Address() +
                            "\"\nlabel_size = \"320x240\"\n");
  Watcher watcher(hot, sim, {"--config", config}, {{"SOURCE_DATE_EPOCH", kEpoch}});
  ASSERT_TRUE(watcher.Started()) << watcher.Err();
  hot.Drop("scans.svg",
           "<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"160\" height=\"120\">"
           "<text x=\"4\" y=\"30\" font-size=\"16\">{title}: {disc} of {discs}</text>"
           "<text x=\"4\" y=\"60\" font-size=\"10\">{volume_id} {files} {size}</text>"
           "<text x=\"4\" y=\"90\" font-size=\"10\">{sha256}</text></svg>");
  ASSERT_EQ(::rename(stage.c_str(), hot.Path("scans").c_str()), 0);
  ASSERT_EQ(hot.WaitFinal("scans", 60), std::vector<std::string>{"done"})
      << watcher.Out() << watcher.Err();
  EXPECT_EQ(watcher.Terminate(), 0) << watcher.Err();

  // tavonet image of the folder, now in done/, with the same date and medium.
  const ProcessResult image = RunTool({"image", hot.Path("done/scans"), "-o", hot.base + "/scans.iso",
                                       "--medium", "1M", "--quiet"},
                                      {{"SOURCE_DATE_EPOCH", kEpoch}});
  ASSERT_EQ(image.exitCode, 0) << image.err;
  const json receipt = hot.Receipt("done", "scans");
  EXPECT_EQ(receipt.value("kind", ""), "folder");
  const json& discs = receipt["folder"]["discs"];
  ASSERT_EQ(discs.size(), 3u) << receipt.dump(2);
  std::set<std::string> labels;
  for (size_t i = 0; i < discs.size(); ++i) {
    SCOPED_TRACE("disc " + std::to_string(i + 1));
    const std::string job = sim.Spool() + "/job-" + std::to_string(discs[i].value("job_id", -1));
    const std::string sent = ReadFileText(job + "/image.tvg");
    const std::string iso = hot.base + "/scans-" + std::to_string(i + 1) + ".iso";
    EXPECT_TRUE(sent == ReadFileText(iso)) << "not the bytes tavonet image writes";
    EXPECT_EQ(discs[i].value("image_sha256", ""), Sha256Hex(sent));
    EXPECT_EQ(discs[i].value("image_bytes", 0u), sent.size());
    EXPECT_EQ(discs[i].value("manifest_sha256", "").size(), 64u);
    EXPECT_LE(sent.size(), 1u << 20);
    EXPECT_NE(Shell("bsdtar -tf " + iso).find("TAVONET-MANIFEST.json"), std::string::npos);
    const std::string extracted = hot.base + "/disc-" + std::to_string(i + 1);
    Shell("osirrox -indev " + iso + " -extract / " + extracted + " 2>/dev/null && mkdir -p " +
          hot.base + "/merged && cp -a " + extracted + "/. " + hot.base + "/merged/");
    // The printer's own size from the config, the set's fields on each.
    EXPECT_EQ(BmpHeaderByPython(job + "/label.bmp"), "BM True 54 40 320 240 1 24 0 True");
    const std::string identified = IdentifySays(job + "/label.bmp");
    EXPECT_EQ(identified.substr(0, identified.rfind(' ')), "BMP3 320 240 8 srgb");
    labels.insert(ReadFileText(job + "/label.bmp"));
  }
  EXPECT_EQ(labels.size(), 3u) << "each disc's label is its own";
  // Every file of the folder on the set's discs, each whole.
  Shell("chmod -R u+w " + hot.base + "/merged && diff -r --no-dereference -x TAVONET-MANIFEST.json " +
        hot.Path("done/scans") + " " + hot.base + "/merged");
  EXPECT_EQ(sim.SpooledImages().size(), 3u);
}

TEST_F(ToolWatchFolderTest, ALabelThatCannotBeMadeFailsItsItemWithNothingUploaded) {
  SpoolSim sim({}, 100);
  ASSERT_TRUE(sim.Started()) << sim.Log();
  HotFolder hot(sim);
  Watcher watcher(hot, sim);
  ASSERT_TRUE(watcher.Started()) << watcher.Err();
  hot.Drop("disc.svg", "<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"10\" height=\"10\">"
                       "<text>{title}</text></svg>");
  hot.Drop("disc.iso", RandomBytes(200000));
  hot.Drop("photos.png", std::string("\x89PNG\r\n\x1a\n", 8) + RandomBytes(100));
  const std::string stage = hot.base + "/photos";
  ::mkdir(stage.c_str(), 0755);
  WriteFileText(stage + "/a.jpg", RandomBytes(50000));
  ASSERT_EQ(::rename(stage.c_str(), hot.Path("photos").c_str()), 0);
  ASSERT_EQ(hot.WaitFinal("disc.iso", 30), std::vector<std::string>{"failed"}) << watcher.Err();
  ASSERT_EQ(hot.WaitFinal("photos", 30), std::vector<std::string>{"failed"}) << watcher.Err();
  EXPECT_EQ(watcher.Terminate(), 0) << watcher.Err();
  EXPECT_NE(hot.Receipt("failed", "disc.iso").value("reason", "").find(
                "its label disc.svg names {title}, for which no value is given"),
            std::string::npos)
      << hot.Receipt("failed", "disc.iso").dump(2);
  EXPECT_NE(hot.Receipt("failed", "photos").value("reason", "").find("its label photos.png is"),
            std::string::npos)
      << hot.Receipt("failed", "photos").dump(2);
  EXPECT_TRUE(FilesIn(sim.Spool()).empty()) << "something was uploaded";
  EXPECT_EQ(FilesIn(hot.Path("failed/photos")).size(), 1u) << "the folder goes to failed/";
}

}  // namespace
}  // namespace tavonet::testing
