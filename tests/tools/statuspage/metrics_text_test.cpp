// SPDX-License-Identifier: MIT
// The Prometheus exposition made from status documents: a whole small one against its text, the
// fixture's and hostile ones through an independent reader of the format.
#include "statuspage/metrics_text.h"

#include <gtest/gtest.h>

#include <fstream>

#include "exposition_checker.h"

namespace tavonet::statuspage {
namespace {

using nlohmann::json;
using testing::CheckExposition;
using testing::ValueOf;

// Renders status documents as Prometheus text and checks the result in two ways. A small document
// is compared with its full expected text, which pins wording and order; the fixture and the
// malformed documents go through CheckExposition, which lists format errors, and ValueOf, which
// picks out single samples. The last test calls the label and number formatters directly. The
// fixture is parsed anew on each call, and a file that is missing or not JSON throws, which fails
// the calling test.
json Fixture() {
  std::ifstream file(TAVONET_STATUSPAGE_FIXTURE);
  return json::parse(file);
}

std::string Joined(const std::vector<std::string>& lines) {
  std::string text;
  for (const auto& line : lines) text += line + "\n";
  return text;
}

TEST(MetricsText, SmallDocumentRendersExactly) {
  // The counts array has one entry more than bounds: the last one holds the observations above the
  // highest bound. Here 1 upload took up to 1 second, none fell between 1 and 5, and 2 took
  // longer.
  const json document = json::parse(R"({
    "version": 1,
    "servers": [ { "id": "127.0.0.1:8080", "name": "burner \"one\"", "address": "127.0.0.1",
                   "state": "up", "unfinished_jobs": 1, "free_disk_bytes": 1000 } ],
    "queue": [ { "image": "b.iso" } ],
    "in_flight": [],
    "counters": { "images_taken": 3, "by_server": { "127.0.0.1:8080": {
      "done": 2, "failed": 1, "uncertain": 0, "bytes_uploaded": 300,
      "upload_seconds": { "bounds": [1, 5], "counts": [1, 0, 2], "sum": 20.5, "count": 3 } } } }
  })");
  // The counts 1, 0, 2 are summed as they go, so the buckets read 1, 1 and 3, and the +Inf bucket
  // equals the count of 3. The empty in_flight array still gives a sample of 0.
  const std::string expected = Joined({
      "# HELP tavonet_watch_images_taken_total Images the watcher took from the folder since it started.",
      "# TYPE tavonet_watch_images_taken_total counter",
      "tavonet_watch_images_taken_total 3",
      "# HELP tavonet_watch_images_finished_total Images that reached a final outcome (done, failed, uncertain), by server.",
      "# TYPE tavonet_watch_images_finished_total counter",
      R"(tavonet_watch_images_finished_total{server="127.0.0.1:8080",outcome="done"} 2)",
      R"(tavonet_watch_images_finished_total{server="127.0.0.1:8080",outcome="failed"} 1)",
      R"(tavonet_watch_images_finished_total{server="127.0.0.1:8080",outcome="uncertain"} 0)",
      "# HELP tavonet_watch_uploaded_bytes_total Image bytes uploaded, by server.",
      "# TYPE tavonet_watch_uploaded_bytes_total counter",
      R"(tavonet_watch_uploaded_bytes_total{server="127.0.0.1:8080"} 300)",
      "# HELP tavonet_watch_upload_seconds Seconds each finished image upload took, by server.",
      "# TYPE tavonet_watch_upload_seconds histogram",
      R"(tavonet_watch_upload_seconds_bucket{server="127.0.0.1:8080",le="1"} 1)",
      R"(tavonet_watch_upload_seconds_bucket{server="127.0.0.1:8080",le="5"} 1)",
      R"(tavonet_watch_upload_seconds_bucket{server="127.0.0.1:8080",le="+Inf"} 3)",
      R"(tavonet_watch_upload_seconds_sum{server="127.0.0.1:8080"} 20.5)",
      R"(tavonet_watch_upload_seconds_count{server="127.0.0.1:8080"} 3)",
      "# HELP tavonet_watch_queue_length Images waiting in the queue.",
      "# TYPE tavonet_watch_queue_length gauge",
      "tavonet_watch_queue_length 1",
      "# HELP tavonet_watch_images_in_flight Images between taken and a final outcome.",
      "# TYPE tavonet_watch_images_in_flight gauge",
      "tavonet_watch_images_in_flight 0",
      "# HELP tavonet_watch_unfinished_jobs Jobs uploading, accepted or burning, by server.",
      "# TYPE tavonet_watch_unfinished_jobs gauge",
      R"(tavonet_watch_unfinished_jobs{server="127.0.0.1:8080"} 1)",
      "# HELP tavonet_watch_server_up 1 when the server is up or draining, 0 when it is down.",
      "# TYPE tavonet_watch_server_up gauge",
      R"(tavonet_watch_server_up{server="127.0.0.1:8080"} 1)",
      "# HELP tavonet_watch_server_free_disk_bytes Free disk space the server last reported.",
      "# TYPE tavonet_watch_server_free_disk_bytes gauge",
      R"(tavonet_watch_server_free_disk_bytes{server="127.0.0.1:8080"} 1000)",
      "# HELP tavonet_watch_server_info The server's name and address (value always 1).",
      "# TYPE tavonet_watch_server_info gauge",
      R"(tavonet_watch_server_info{server="127.0.0.1:8080",name="burner \"one\"",address="127.0.0.1"} 1)",
  });
  // This compares the whole string, so a reordered family, a changed help text or a missing final
  // newline fails it.
  EXPECT_EQ(RenderMetrics(document), expected);
}

TEST(MetricsText, FixtureIsWellFormedAndCarriesItsCounts) {
  const auto exposition = CheckExposition(RenderMetrics(Fixture()));
  // Each format error is reported as its own failure, and the value checks below still run.
  for (const auto& problem : exposition.problems) ADD_FAILURE() << problem;
  EXPECT_EQ(ValueOf(exposition, "tavonet_watch_images_taken_total"), "8");
  EXPECT_EQ(ValueOf(exposition, "tavonet_watch_images_finished_total",
                    {{"server", "127.0.0.1:8081"}, {"outcome", "uncertain"}}), "1");
  // A server that is down keeps its sample with the value 0; the sample does not vanish.
  EXPECT_EQ(ValueOf(exposition, "tavonet_watch_server_up", {{"server", "127.0.0.1:8081"}}), "0");
  EXPECT_EQ(ValueOf(exposition, "tavonet_watch_server_up", {{"server", "127.0.0.1:8080"}}), "1");
  // ValueOf needs only some of a sample's labels, so the name alone finds the server here.
  EXPECT_EQ(ValueOf(exposition, "tavonet_watch_server_info", {{"name", "burner-2"}}), "1");
  EXPECT_EQ(ValueOf(exposition, "tavonet_watch_queue_length"), "2");
  // Per-bucket counts 0,0,2,1,0,... become cumulative.
  EXPECT_EQ(ValueOf(exposition, "tavonet_watch_upload_seconds_bucket",
                    {{"server", "127.0.0.1:8081"}, {"le", "15"}}), "2");
  // The bucket for 60 adds its own 1 to the 2 below it. Nothing is added after that, so +Inf stays
  // at 3.
  EXPECT_EQ(ValueOf(exposition, "tavonet_watch_upload_seconds_bucket",
                    {{"server", "127.0.0.1:8081"}, {"le", "60"}}), "3");
  EXPECT_EQ(ValueOf(exposition, "tavonet_watch_upload_seconds_bucket",
                    {{"server", "127.0.0.1:8081"}, {"le", "+Inf"}}), "3");
  EXPECT_EQ(ValueOf(exposition, "tavonet_watch_upload_seconds_sum", {{"server", "127.0.0.1:8081"}}), "45.5");
  // A server that never reported its free space has no such sample.
  EXPECT_EQ(ValueOf(exposition, "tavonet_watch_server_free_disk_bytes", {{"server", "127.0.0.1:8081"}}), "");
}

TEST(MetricsText, HostileDocumentsStayWellFormed) {
  struct Case {
    const char* name;
    const char* document;
    const char* absent;  // a sample name that must not appear ("" for none)
  };
  // Each document is valid JSON with a shape the renderer has to cope with. Two bounds need three
  // counts, for instance, so [1, 5] with [1, 2] must produce no buckets at all. The escaping row
  // is used again after the loop as cases[6]; add new rows behind it, or change that index too.
  const Case cases[] = {
      {"not an object", "[1, 2]", "tavonet_watch_images_taken_total"},
      {"fields of the wrong type",
       R"({"servers": "x", "queue": 3, "counters": {"images_taken": "ten", "by_server": []}})",
       "tavonet_watch_queue_length"},
      {"server without id", R"({"servers": [{"name": "n", "state": "up"}, 7]})", "tavonet_watch_server_up"},
      {"histogram counts one short",
       R"({"counters": {"by_server": {"s": {"upload_seconds": {"bounds": [1, 5], "counts": [1, 2], "sum": 1}}}}})",
       "tavonet_watch_upload_seconds_bucket"},
      {"histogram bounds not rising",
       R"({"counters": {"by_server": {"s": {"upload_seconds": {"bounds": [5, 1], "counts": [1, 2, 3], "sum": 1}}}}})",
       "tavonet_watch_upload_seconds_bucket"},
      {"histogram negative count",
       R"({"counters": {"by_server": {"s": {"upload_seconds": {"bounds": [1], "counts": [-1, 2], "sum": 1}}}}})",
       "tavonet_watch_upload_seconds_bucket"},
      {"labels needing escapes and bad UTF-8",
       "{\"servers\": [{\"id\": \"a\\\\b\\\"c\\nd\", \"name\": \"x\\u00e9\", \"address\": \"q\", \"state\": \"up\"}],"
       " \"counters\": {\"by_server\": {\"a\\\\b\\\"c\\nd\": {\"done\": 1}}}}",
       ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const auto exposition = CheckExposition(RenderMetrics(json::parse(c.document)));
    // Bad input may cost samples but not the format: whatever is still written has to pass the
    // checker.
    for (const auto& problem : exposition.problems) ADD_FAILURE() << problem;
    // The escaping row names no absent sample, so only its format is checked in this loop.
    if (*c.absent) {
      EXPECT_EQ(ValueOf(exposition, c.absent), "");
    }
  }
  // The escaped server id reads back as it was.
  const auto exposition = CheckExposition(RenderMetrics(json::parse(cases[6].document)));
  // The id passes through two layers of escapes in the source, C++ and then JSON. What remains is
  // a, backslash, b, quote, c, newline, d, and the checker must give back exactly that after
  // undoing the label escapes.
  EXPECT_EQ(ValueOf(exposition, "tavonet_watch_server_up", {{"server", "a\\b\"c\nd"}}), "1");
  EXPECT_EQ(ValueOf(exposition, "tavonet_watch_server_info", {{"name", "x\xC3\xA9"}}), "1");
}

TEST(MetricsText, LabelValuesAndSampleValuesAreWrittenAsTheFormatReadsThem) {
  struct Case {
    std::string in;
    std::string out;
  };
  // Every byte that is not part of valid UTF-8 becomes its own replacement character, EF BF BD:
  // the cut sequence E2 82 gives two of them and the surrogate ED A0 80 gives three. When adding
  // rows, note that a C++ hex escape swallows all hex digits after it, so a letter from a to f
  // must not directly follow one.
  const Case labels[] = {
      {"plain", "plain"},
      {"a\"b", "a\\\"b"},
      {"back\\slash", "back\\\\slash"},
      {"two\nlines", "two\\nlines"},
      {"caf\xC3\xA9", "caf\xC3\xA9"},
      {"lone \xFF byte", "lone \xEF\xBF\xBD byte"},
      {"overlong \xC0\xAF", "overlong \xEF\xBF\xBD\xEF\xBF\xBD"},
      {"cut \xE2\x82", "cut \xEF\xBF\xBD\xEF\xBF\xBD"},
      {"surrogate \xED\xA0\x80", "surrogate \xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD"},
  };
  for (const Case& c : labels) {
    SCOPED_TRACE(c.in);
    EXPECT_EQ(EscapeLabelValue(c.in), c.out);
  }
  // 52613349376 does not fit in 32 bits and must still be written in full, without an exponent,
  // while 1e21 does get one. 0.1 has to come out short, not with the digits of its binary
  // approximation.
  const std::pair<double, const char*> values[] = {
      {0, "0"}, {3, "3"}, {-2, "-2"}, {12.5, "12.5"}, {0.1, "0.1"}, {1e21, "1e+21"},
      {52613349376.0, "52613349376"}, {INFINITY, "+Inf"}, {-INFINITY, "-Inf"}, {NAN, "NaN"},
  };
  for (const auto& [value, text] : values) {
    SCOPED_TRACE(text);
    // Comparing text also lets the NaN row work, since NaN does not equal itself as a number.
    EXPECT_EQ(FormatSampleValue(value), text);
  }
}

}  // namespace
}  // namespace tavonet::statuspage
