// SPDX-License-Identifier: MIT
// What of the status document leaves the process: secret fields removed at any depth, quoted
// Authorization values cut, the rest unchanged, and any bytes served as valid JSON.
#include "statuspage/document_filter.h"

#include <gtest/gtest.h>

#include <fstream>

namespace tavonet::statuspage {
namespace {

using nlohmann::json;

TEST(DocumentFilter, FixtureIsServedUnchanged) {
  // The build supplies the path. If the file cannot be read, json::parse throws and the test
  // fails.
  std::ifstream file(TAVONET_STATUSPAGE_FIXTURE);
  const json fixture = json::parse(file);
  // This holds only while the fixture has no field that the filter removes, so a field added to it
  // must not have a secret-sounding name.
  EXPECT_EQ(json::parse(DocumentText(WithoutSecrets(fixture))), fixture);
}

TEST(DocumentFilter, SecretsNeverLeave) {
  struct Case {
    const char* name;
    const char* in;
    const char* out;
  };
  // Names match in any case and by a part of the name, so "user_password" goes along with
  // "Password", whatever the type of its value. Inside strings, the text after a quoted
  // Authorization header is cut up to the end of its line: "then 401" on the next line stays. The
  // header keeps its own capitals, and one space follows the colon even where the input had none.
  const Case cases[] = {
      {"top-level password", R"({"user": "op", "password": "hunter2"})", R"({"user": "op"})"},
      {"inside a server", R"({"servers": [{"id": "s", "login_hash": "ab12", "Password": "x"}]})",
       R"({"servers": [{"id": "s"}]})"},
      {"header names in any case", R"({"a": {"Authorization": "Digest x", "x-token": "t", "ok": 1}})",
       R"({"a": {"ok": 1}})"},
      {"names that contain a secret word", R"({"user_password": 1, "api_secret": 2, "credentials": 3, "passwd": 4})",
       R"({})"},
      {"a quoted header in an error line",
       R"({"last_error": "sent Authorization: Digest username=\"op\", response=\"9f\"\nthen 401"})",
       R"({"last_error": "sent Authorization: [removed]\nthen 401"})"},
      {"a quoted header in any case, twice",
       R"(["authorization: Basic b3A6cHc=", "x AUTHORIZATION:Bearer abc"])",
       R"(["authorization: [removed]", "x AUTHORIZATION: [removed]"])"},
      {"everything else kept", R"({"n": null, "b": false, "f": 1.5, "a": [1, "two"]})",
       R"({"n": null, "b": false, "f": 1.5, "a": [1, "two"]})"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Compared as parsed values, so spacing and the order of keys do not matter.
    EXPECT_EQ(WithoutSecrets(json::parse(c.in)), json::parse(c.out));
  }
}

TEST(DocumentFilter, BytesThatAreNotUtf8StillGiveJson) {
  // A lone E9 is "é" in Latin-1 but not valid UTF-8. By default nlohmann's dump throws on such a
  // string, so DocumentText has to replace the byte, here with U+FFFD, for the page to be served
  // at all.
  const json document = {{"image", std::string("caf\xE9.iso")}};
  const std::string text = DocumentText(document);
  const json back = json::parse(text);
  EXPECT_EQ(back["image"], "caf\xEF\xBF\xBD.iso");
}

}  // namespace
}  // namespace tavonet::statuspage
