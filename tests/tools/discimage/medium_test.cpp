// SPDX-License-Identifier: GPL-2.0-or-later
// Capacities and volume ids: the words a person gives for them, and what a disc records.
#include <gtest/gtest.h>

#include "discimage/medium.h"
#include "discimage/volume_id.h"

namespace tavonet::discimage {
namespace {

// Checks the parsing of disc capacities, then the making and checking of volume ids, with tables
// of inputs and expected results. ParseMedium returns success and hands back either the bytes or a
// reason; the ids are derived from a folder name, checked as given, or numbered for a disc of a
// set.
TEST(Medium, NamesAndSizesGiveWholeSectors) {
  struct Case {
    const char* text;
    uint64_t bytes;  // 0: refused
  };
  const Case cases[] = {
      {"cd", 737280000},
      {"DVD", 4700372992},
      {"dvd-dl", 8543666176},
      {"bd", 25025314816},
      {"bd-dl", 50050629632},
      {"20M", 20971520},
      {"25g", 26843545600},
      {"1T", 1099511627776},
      {"1048576", 1048576},
      {"1048577", 1048576},  // rounded down to a sector
      {"1023K", 0},          // under 1 MiB
      {"", 0},
      {"M", 0},
      {"20MB", 0},
      {"-5M", 0},
      {"2.5G", 0},
      {"99999999999999999T", 0},
      {"blu-ray", 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    uint64_t bytes = 0;
    std::string why;
    EXPECT_EQ(ParseMedium(c.text, &bytes, &why), c.bytes != 0);
    if (c.bytes != 0) {
      EXPECT_EQ(bytes, c.bytes);
    } else {
      // The reason must quote the refused text; for the empty text find matches at once, so that
      // row tests only the refusal.
      EXPECT_NE(why.find(c.text), std::string::npos) << why;
    }
  }
}

TEST(VolumeId, FolderNamesAreMadeFitGivenIdsAreChecked) {
  struct Case {
    const char* name;
    const char* fromName;
  };
  const Case names[] = {
      {"project", "PROJECT"},
      {"Scans 2024-05", "SCANS_2024_05"},
      {"caf\xC3\xA9", "CAF_"},  // one _ for a character of two bytes
      {"a-very-long-folder-name-that-goes-on-and-on", "A_VERY_LONG_FOLDER_NAME_THAT_GOE"},
      {"...", "DISC"},
      {"", "DISC"},
  };
  for (const Case& c : names) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(VolumeIdFromName(c.name), c.fromName);
  }
  // CheckVolumeId works on the string in place: a lower-case id is accepted and comes back in
  // capitals.
  std::string given = "backup_7";
  std::string why;
  EXPECT_TRUE(CheckVolumeId(&given, &why));
  EXPECT_EQ(given, "BACKUP_7");
  for (const char* bad : {"", "with space", "dots.not", "thirty-three-characters-is-one-too"}) {
    std::string text = bad;
    EXPECT_FALSE(CheckVolumeId(&text, &why)) << bad;
  }
  EXPECT_EQ(DiscVolumeId("PROJECT", 1, 1), "PROJECT");
  EXPECT_EQ(DiscVolumeId("PROJECT", 12, 12), "PROJECT_12");
  // The base gives way to the suffix: "_3" takes 2 of the 32 characters, so 30 remain. The number
  // is not padded to the width of 10.
  EXPECT_EQ(DiscVolumeId(std::string(32, 'X'), 3, 10), std::string(30, 'X') + "_3");
}

}  // namespace
}  // namespace tavonet::discimage
