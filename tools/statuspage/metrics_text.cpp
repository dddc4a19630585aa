// SPDX-License-Identifier: MIT
// Rendering of the Prometheus exposition from the status document.
#include "statuspage/metrics_text.h"

#include <charconv>
#include <cmath>
#include <cstdint>
#include <optional>
#include <set>
#include <vector>

namespace tavonet::statuspage {
namespace {

using nlohmann::json;

// Turns the status document into Prometheus text. Lookups go through small readers that answer
// null, nullopt or an empty string for a missing or mistyped field, so a gap in the document is
// passed over instead of throwing. RenderMetrics gathers the server ids, fills one Family per
// metric and joins the families at the end; Family relies on EscapeLabelValue and
// FormatSampleValue for the text of its lines. Nothing is kept between calls.
const json* Member(const json* object, const char* key) {
  // Accepting null lets calls be chained, as in Member(Member(&document, "counters"),
  // "by_server"). The result points into the document and must not outlive it.
  if (object == nullptr || !object->is_object()) return nullptr;
  const auto it = object->find(key);
  return it == object->end() ? nullptr : &*it;
}

std::optional<double> Number(const json* value) {
  if (value == nullptr || !value->is_number()) return std::nullopt;
  return value->get<double>();
}

std::string Text(const json* value) {
  return value != nullptr && value->is_string() ? value->get<std::string>() : std::string();
}

// Replaces what is not well-formed UTF-8 (RFC 3629 4) by U+FFFD.
std::string ValidUtf8(const std::string& text) {
  std::string out;
  const auto* bytes = reinterpret_cast<const unsigned char*>(text.data());
  const size_t n = text.size();
  for (size_t i = 0; i < n;) {
    const unsigned char c = bytes[i];
    // The lead byte gives the sequence length and the first payload bits. A length left at 0 marks
    // a byte that cannot start a sequence: a stray continuation byte, 0xC0, 0xC1 or anything above
    // 0xF4.
    size_t length = 0;
    uint32_t point = 0;
    if (c < 0x80) {
      out += static_cast<char>(c);
      ++i;
      continue;
    } else if (c >= 0xC2 && c <= 0xDF) {
      length = 2, point = c & 0x1F;
    } else if (c >= 0xE0 && c <= 0xEF) {
      length = 3, point = c & 0x0F;
    } else if (c >= 0xF0 && c <= 0xF4) {
      length = 4, point = c & 0x07;
    }
    // The length test comes first so that the loop never reads past the end when the text stops
    // inside a sequence. For C3 A9 the lead gives 0x03 and the next byte 0x29, making 0xE9.
    bool good = length != 0 && i + length <= n;
    for (size_t k = 1; good && k < length; ++k) {
      good = (bytes[i + k] & 0xC0) == 0x80;
      point = (point << 6) | (bytes[i + k] & 0x3F);
    }
    if (good) {
      // Smallest code point for each length: E0 80 80 decodes to 0, below 0x800, so this overlong
      // form is refused, as are surrogates and points past 0x10FFFF.
      static const uint32_t kLeast[] = {0, 0, 0x80, 0x800, 0x10000};
      good = point >= kLeast[length] && point <= 0x10FFFF && (point < 0xD800 || point > 0xDFFF);
    }
    if (good) {
      out.append(text, i, length);
      i += length;
    } else {
      out += "\xEF\xBF\xBD";
      // Only one byte is skipped, so a valid character right after a broken lead byte is still
      // found.
      ++i;
    }
  }
  return out;
}

// One metric family: its HELP and TYPE lines and its samples.
class Family {
 public:
  Family(std::string name, const char* type, const char* help)
      : name_(std::move(name)), type_(type), help_(help) {}

  // labels: name="value" pairs, values not yet escaped.
  void Add(const std::vector<std::pair<std::string, std::string>>& labels, double value,
           const char* suffix = "") {
    std::string line = name_ + suffix;
    if (!labels.empty()) {
      line += '{';
      for (size_t i = 0; i < labels.size(); ++i) {
        if (i > 0) line += ',';
        line += labels[i].first + "=\"" + EscapeLabelValue(labels[i].second) + '"';
      }
      line += '}';
    }
    line += ' ' + FormatSampleValue(value) + '\n';
    // Samples are held back here because RenderMetrics goes server by server, while the format
    // wants all lines of one family together.
    samples_ += line;
  }

  // HELP and TYPE are written even when no sample was added.
  void AppendTo(std::string& out) const {
    out += "# HELP " + name_ + ' ' + help_ + '\n';
    out += "# TYPE " + name_ + ' ' + type_ + '\n';
    out += samples_;
  }

 private:
  std::string name_;
  const char* type_;
  const char* help_;
  std::string samples_;
};

// The server ids in the order the page shows them: servers[] first, then any that only the
// counters name.
std::vector<std::string> ServerIds(const json& document) {
  // seen drops repeated ids and keeps the first position: servers a, b, a with counters for b and
  // c give a, b, c.
  std::vector<std::string> ids;
  std::set<std::string> seen;
  if (const json* servers = Member(&document, "servers"); servers && servers->is_array())
    for (const json& server : *servers) {
      const std::string id = Text(Member(&server, "id"));
      if (!id.empty() && seen.insert(id).second) ids.push_back(id);
    }
  const json* byServer = Member(Member(&document, "counters"), "by_server");
  if (byServer != nullptr && byServer->is_object())
    for (auto it = byServer->begin(); it != byServer->end(); ++it)
      if (seen.insert(it.key()).second) ids.push_back(it.key());
  return ids;
}

// With a duplicate id the first entry wins, matching the position ServerIds gave it. Null for an
// id that only the counters name.
const json* ServerEntry(const json& document, const std::string& id) {
  const json* servers = Member(&document, "servers");
  if (servers == nullptr || !servers->is_array()) return nullptr;
  for (const json& server : *servers)
    if (Text(Member(&server, "id")) == id) return &server;
  return nullptr;
}

// Adds the histogram of one server when its bounds rise strictly and its counts (one per bound
// plus the +Inf one) are whole and not negative.
void AddHistogram(Family& family, const std::string& server, const json* histogram) {
  const json* bounds = Member(histogram, "bounds");
  const json* counts = Member(histogram, "counts");
  if (bounds == nullptr || counts == nullptr || !bounds->is_array() || !counts->is_array() ||
      counts->size() != bounds->size() + 1)
    return;
  std::vector<double> le;
  for (const json& bound : *bounds) {
    const auto value = Number(&bound);
    if (!value || !std::isfinite(*value) || (!le.empty() && *value <= le.back())) return;
    le.push_back(*value);
  }
  std::vector<double> perBucket;
  for (const json& count : *counts) {
    // A non-negative count may be stored as a signed or an unsigned integer, and both pass; a
    // fraction or a negative count drops the whole histogram before any line is added.
    if (!count.is_number_unsigned() && !(count.is_number_integer() && count.get<int64_t>() >= 0))
      return;
    perBucket.push_back(count.get<double>());
  }
  // Unlike bad bounds or counts, a missing sum does not drop the histogram; it is written as 0.
  const double sum = Number(Member(histogram, "sum")).value_or(0.0);
  // Buckets are cumulative: bounds 0.5 and 1 with counts 2, 3, 1 give 2 for le="0.5", 5 for le="1"
  // and 6 for le="+Inf".
  double running = 0;
  for (size_t i = 0; i < perBucket.size(); ++i) {
    running += perBucket[i];
    const std::string bound = i < le.size() ? FormatSampleValue(le[i]) : "+Inf";
    family.Add({{"server", server}, {"le", bound}}, running, "_bucket");
  }
  family.Add({{"server", server}}, sum, "_sum");
  // The count is the +Inf bucket's, so the two always agree.
  family.Add({{"server", server}}, running, "_count");
}

}  // namespace

std::string EscapeLabelValue(const std::string& value) {
  std::string out;
  // The UTF-8 repair runs first; the three escaped characters are ASCII, so working byte by byte
  // cannot split a longer sequence.
  for (char c : ValidUtf8(value)) {
    if (c == '\\') out += "\\\\";
    else if (c == '"') out += "\\\"";
    else if (c == '\n') out += "\\n";
    else out += c;
  }
  return out;
}

std::string FormatSampleValue(double value) {
  if (std::isnan(value)) return "NaN";
  if (std::isinf(value)) return value > 0 ? "+Inf" : "-Inf";
  char text[64];
  // Below 2^53 in size a whole double converts to int64_t exactly and is printed as plain digits,
  // where the shortest form of a large one could use an exponent. Negative zero comes out as 0.
  if (value == std::floor(value) && std::fabs(value) < 9007199254740992.0) {
    const auto result = std::to_chars(text, text + sizeof text, static_cast<int64_t>(value));
    return std::string(text, result.ptr);
  }
  const auto result = std::to_chars(text, text + sizeof text, value);
  return std::string(text, result.ptr);
}

std::string RenderMetrics(const json& document) {
  const std::vector<std::string> ids = ServerIds(document);
  const json* counters = Member(&document, "counters");
  const json* byServer = Member(counters, "by_server");

  Family taken("tavonet_watch_images_taken_total", "counter",
               "Images the watcher took from the folder since it started.");
  if (const auto value = Number(Member(counters, "images_taken"))) taken.Add({}, *value);

  Family finished("tavonet_watch_images_finished_total", "counter",
                  "Images that reached a final outcome (done, failed, uncertain), by server.");
  Family bytes("tavonet_watch_uploaded_bytes_total", "counter",
               "Image bytes uploaded, by server.");
  Family seconds("tavonet_watch_upload_seconds", "histogram",
                 "Seconds each finished image upload took, by server.");
  Family unfinished("tavonet_watch_unfinished_jobs", "gauge",
                    "Jobs uploading, accepted or burning, by server.");
  Family up("tavonet_watch_server_up", "gauge",
            "1 when the server is up or draining, 0 when it is down.");
  Family disk("tavonet_watch_server_free_disk_bytes", "gauge",
              "Free disk space the server last reported.");
  Family info("tavonet_watch_server_info", "gauge",
              "The server's name and address (value always 1).");

  for (const std::string& id : ids) {
    const json* counts = Member(byServer, id.c_str());
    for (const char* outcome : {"done", "failed", "uncertain"})
      if (const auto value = Number(Member(counts, outcome)))
        finished.Add({{"server", id}, {"outcome", outcome}}, *value);
    if (const auto value = Number(Member(counts, "bytes_uploaded"))) bytes.Add({{"server", id}}, *value);
    AddHistogram(seconds, id, Member(counts, "upload_seconds"));

    const json* server = ServerEntry(document, id);
    // An id known only from the counters has given its counter samples by now; the gauges below
    // need a servers[] entry.
    if (server == nullptr) continue;
    if (const auto value = Number(Member(server, "unfinished_jobs")))
      unfinished.Add({{"server", id}}, *value);
    const std::string state = Text(Member(server, "state"));
    // Any state but "down" gives 1, an unknown word included; a missing state gives no sample.
    if (!state.empty()) up.Add({{"server", id}}, state == "down" ? 0 : 1);
    if (const auto value = Number(Member(server, "free_disk_bytes")))
      disk.Add({{"server", id}}, *value);
    info.Add({{"server", id}, {"name", Text(Member(server, "name"))},
              {"address", Text(Member(server, "address"))}},
             1);
  }

  Family queue("tavonet_watch_queue_length", "gauge", "Images waiting in the queue.");
  // An empty queue still gives the sample 0; only a missing or mistyped one gives none.
  if (const json* items = Member(&document, "queue"); items && items->is_array())
    queue.Add({}, static_cast<double>(items->size()));
  Family inFlight("tavonet_watch_images_in_flight", "gauge",
                  "Images between taken and a final outcome.");
  if (const json* items = Member(&document, "in_flight"); items && items->is_array())
    inFlight.Add({}, static_cast<double>(items->size()));

  std::string out;
  for (const Family* family : {&taken, &finished, &bytes, &seconds, &queue, &inFlight,
                               &unfinished, &up, &disk, &info})
    family->AppendTo(out);
  return out;
}

}  // namespace tavonet::statuspage
