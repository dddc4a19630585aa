// SPDX-License-Identifier: GPL-2.0-or-later
// The config file: every key read with its type and range, relative paths and credentials
// resolved, errors naming the line and key, and the command line winning over the file.
#include "fleet/watch_config.h"

#include <gtest/gtest.h>

#include <set>
#include <string>
#include <vector>

namespace tavonet::fleet {
namespace {

// Fixes what the expected texts rely on: site.conf is the name in error messages and /etc/tavonet
// the base for relative paths. Empty credentials stand for a run without a credentials directory.
WatchConfig Parse(const std::string& text, const std::string& credentials = "/run/cred") {
  return ParseWatchConfig(text, "site.conf", "/etc/tavonet", credentials);
}

TEST(WatchConfig, ReadsEveryKeyAndResolvesPaths) {
  const WatchConfig c = Parse(R"(
folder = "/srv/hot"
user = "burner"
password_credential = "password"
copies = 3
label_from = "labels/{name}.bmp"
discover = true
jobs_per_server = 4
lost_after = 90
interval = 0.5
retry_first = 1
retry_max = 30.5
settle = 0
resend_uncertain = false
medium = "dvd"
label_size = "1200x1000"
label_ring = "118:22"
label_page = 2

[label_fields]
title = "Archive <2026>"
client = "Ada & Co"

[[server]]
address = "10.0.0.5:8080"

[[server]]
address = "burner-2"
user = "alice"
password_file = "alice.password"
label_size = "600x600"
label_ring = "116:40"
)");
  EXPECT_EQ(c.folder, "/srv/hot");
  EXPECT_EQ(c.user, "burner");
  EXPECT_EQ(c.passwordFile, "/run/cred/password");
  EXPECT_EQ(c.copies, 3);
  // Kept as written, unlike folder and password_file, which are resolved against the config's
  // directory.
  EXPECT_EQ(c.labelFrom, "labels/{name}.bmp");
  EXPECT_EQ(c.discover, true);
  EXPECT_EQ(c.jobsPerServer, 4);
  EXPECT_EQ(c.lostAfter, 90.0);
  EXPECT_EQ(c.interval, 0.5);
  EXPECT_EQ(c.retryFirst, 1.0);
  EXPECT_EQ(c.retryMax, 30.5);
  EXPECT_EQ(c.settle, 0.0);
  EXPECT_EQ(c.resendUncertain, false);
  EXPECT_EQ(c.medium, "dvd");
  EXPECT_EQ(c.labelSize, "1200x1000");
  EXPECT_EQ(c.labelRing, "118:22");
  EXPECT_EQ(c.labelPage, 2);
  // Sorted by name and not in file order: the file has title first.
  EXPECT_EQ(c.labelFields, (std::vector<std::string>{"client=Ada & Co", "title=Archive <2026>"}));
  ASSERT_EQ(c.servers.size(), 2u);
  // A server without its own size keeps an empty text instead of getting the file's 1200x1000, and
  // the same holds for user and passwordFile below. Empty therefore means not set.
  EXPECT_EQ(c.servers[0].labelSize, "");
  EXPECT_EQ(c.servers[1].labelSize, "600x600");
  EXPECT_EQ(c.servers[1].labelRing, "116:40");
  EXPECT_EQ(c.servers[0].address, "10.0.0.5:8080");
  EXPECT_EQ(c.servers[0].user, "");
  EXPECT_EQ(c.servers[0].passwordFile, "");
  EXPECT_EQ(c.servers[1].user, "alice");
  EXPECT_EQ(c.servers[1].passwordFile, "/etc/tavonet/alice.password");

  const WatchConfig relative = Parse("folder = \"hot\"\n");
  // The base is the directory handed to ParseWatchConfig, not the working directory.
  EXPECT_EQ(relative.folder, "/etc/tavonet/hot");
  const WatchConfig empty = Parse("");
  // Keys left out stay unset, so ApplyConfig can tell them from given values and leave an option's
  // default alone.
  EXPECT_FALSE(empty.folder || empty.copies || empty.discover);
  EXPECT_TRUE(empty.servers.empty());
}

TEST(WatchConfig, RefusesWhatItCannotUseNamingLineAndKey) {
  struct Case {
    const char* name;
    const char* text;
    const char* credentials;
    const char* message;  // a part of the error
  };
  const Case cases[] = {
      {"not TOML", "folder = \n", "/run/cred", "site.conf:1:"},
      {"a typo in a key", "copys = 2\n", "/run/cred", "site.conf:1:1: unknown key \"copys\""},
      {"a wrong type", "copies = \"2\"\n", "/run/cred", "\"copies\" must be a whole number"},
      {"out of range", "\n\njobs_per_server = 0\n", "/run/cred", "site.conf:3:"},
      {"negative seconds", "lost_after = -1\n", "/run/cred", "\"lost_after\" must be"},
      {"not a number", "settle = nan\n", "/run/cred", "\"settle\" must be"},
      {"an empty text", "folder = \"\"\n", "/run/cred", "\"folder\" must be a text"},
      {"a boolean as text", "discover = \"yes\"\n", "/run/cred", "must be true or false"},
      {"a credential without a service", "password_credential = \"p\"\n", "",
       "needs $CREDENTIALS_DIRECTORY"},
      {"a credential that is a path", "password_credential = \"../p\"\n", "/run/cred",
       "a credential name, not a path"},
      {"a server without address", "[[server]]\nuser = \"a\"\n", "/run/cred",
       "needs an \"address\""},
      {"an unknown server key", "[[server]]\naddress = \"a\"\nport = 1\n", "/run/cred",
       "unknown key \"server.port\""},
      {"server as one table", "[server]\naddress = \"a\"\n", "/run/cred", "[[server]] tables"},
      {"a server twice", "[[server]]\naddress = \"a\"\n[[server]]\naddress = \"a\"\n",
       "/run/cred", "listed twice"},
      {"a medium that is none", "\nmedium = \"floppy\"\n", "/run/cred",
       "site.conf:2:10: \"medium\": 'floppy' is neither a medium"},
      {"a label size that is none", "label_size = \"12x\"\n", "/run/cred", "\"label_size\": "},
      {"a server's ring that is none", "[[server]]\naddress = \"a\"\nlabel_ring = \"22:118\"\n",
       "/run/cred", "\"server.label_ring\": "},
      {"a field that is no name", "[label_fields]\n\"2nd\" = \"x\"\n", "/run/cred",
       "site.conf:2:9: [label_fields] 2nd: "},
      {"a field value that is no text", "[label_fields]\ntitle = 3\n", "/run/cred",
       "\"label_fields.title\" must be a text"},
      {"label fields that are no table", "label_fields = \"title=x\"\n", "/run/cred",
       "[label_fields]"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    try {
      Parse(c.text, c.credentials);
      // Reached only if Parse accepted the text. It records the failure and goes on to the next
      // row; an exception of another type would leave the loop and fail the whole test.
      ADD_FAILURE() << "no error";
    } catch (const ConfigError& e) {
      EXPECT_NE(std::string(e.what()).find(c.message), std::string::npos) << e.what();
    }
  }
}

TEST(WatchConfig, ReadingAMissingFileSaysWhich) {
  try {
    ReadWatchConfig("/nonexistent/watch.conf", "");
    ADD_FAILURE() << "no error";
  } catch (const ConfigError& e) {
    // There is no line or key to name when nothing could be read, so the path is what the message
    // must carry.
    EXPECT_NE(std::string(e.what()).find("/nonexistent/watch.conf"), std::string::npos);
  }
}

TEST(WatchConfig, TheCommandLineOverridesTheFile) {
  const WatchConfig config = Parse(R"(
folder = "/srv/hot"
user = "burner"
password_file = "/etc/tavonet/pw"
copies = 3
jobs_per_server = 4
[[server]]
address = "a:8080"
user = "alice"
password_file = "/etc/tavonet/alice"
[[server]]
address = "b:8080"
)");
  // Nothing on the command line: all from the file.
  FleetOptions fromFile;
  // The callback answers whether an option was given on the command line; false throughout lets
  // the file's values in.
  ApplyConfig(config, [](const char*) { return false; }, fromFile);
  EXPECT_EQ(fromFile.dir, "/srv/hot");
  EXPECT_EQ(fromFile.copies, 3);
  EXPECT_EQ(fromFile.jobsPerServer, 4);
  EXPECT_EQ(fromFile.lostAfter, 600.0);  // not in the file: the default stays
  ASSERT_EQ(fromFile.servers.size(), 2u);
  EXPECT_EQ(fromFile.servers[0].user, "alice");

  // DIR, --copies and --server given: they win; a server the file lists keeps its credentials.
  FleetOptions options;
  // Filled before ApplyConfig runs, which takes the file's value for settings like these two
  // unless the callback reports them as given.
  options.dir = "/tmp/other";
  options.copies = 1;
  // The order b, a, c differs from the file's a, b, which shows that entries are matched by
  // address and keep the command line's order: the second one gets alice from the file's first.
  options.servers = {{"b:8080", "", "", "", ""}, {"a:8080", "", "", "", ""}, {"c:8080", "", "", "", ""}};
  // The names are those the callback is asked about; DIR stands for the folder argument, which has
  // no option name.
  const std::set<std::string> given = {"DIR", "--copies", "--server"};
  ApplyConfig(config, [&](const char* o) { return given.count(o) > 0; }, options);
  EXPECT_EQ(options.dir, "/tmp/other");
  EXPECT_EQ(options.copies, 1);
  EXPECT_EQ(options.jobsPerServer, 4);
  EXPECT_EQ(options.user, "burner");
  ASSERT_EQ(options.servers.size(), 3u);
  EXPECT_EQ(options.servers[0].address, "b:8080");
  EXPECT_EQ(options.servers[1].user, "alice");
  EXPECT_EQ(options.servers[1].passwordFile, "/etc/tavonet/alice");
  // The file does not list this address, so nothing is filled in; burner stays in options.user and
  // is not copied to the server.
  EXPECT_EQ(options.servers[2].user, "");
}

// The label settings: the command line's over the file's, the file's fields first so that a
// --field of the same name wins, and a server given with --server keeps its own label size.
TEST(WatchConfig, LabelSettingsComeFromBothTheFileAndTheCommandLine) {
  const WatchConfig config = Parse(R"(
medium = "bd"
label_size = "1000x1000"
label_page = 3
[label_fields]
title = "From the file"
[[server]]
address = "a:8080"
label_size = "500x500"
)");
  FleetOptions options;
  // Differs from both sizes in the file, 1000x1000 at the top and 500x500 for the server, so each
  // expectation shows where its value came from.
  options.labelSize = "800x800";
  options.labelFields = {"title=From the command line"};
  options.servers = {{"a:8080", "", "", "", ""}};
  const std::set<std::string> given = {"--label-size", "--field", "--server"};
  ApplyConfig(config, [&](const char* o) { return given.count(o) > 0; }, options);
  EXPECT_EQ(options.medium, "bd");
  EXPECT_EQ(options.labelSize, "800x800");
  EXPECT_EQ(options.labelPage, 3);
  // Both entries stay: the lists are joined without dropping duplicates, so precedence rests on
  // the order alone.
  EXPECT_EQ(options.labelFields,
            (std::vector<std::string>{"title=From the file", "title=From the command line"}));
  // The server is found by address, and its size from the file stays even though --label-size was
  // given, which sets the general one.
  EXPECT_EQ(options.servers[0].labelSize, "500x500");
}

}  // namespace
}  // namespace tavonet::fleet
