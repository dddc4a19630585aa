// SPDX-License-Identifier: MIT
// The exposition format checker of the tests.
#include "exposition_checker.h"

#include <cmath>
#include <cstdlib>
#include <regex>
#include <set>
#include <sstream>

namespace tavonet::testing {
namespace {

const std::regex kMetricName("[a-zA-Z_:][a-zA-Z0-9_:]*");
// Unlike a metric name, a label name may not contain a colon.
const std::regex kLabelName("[a-zA-Z_][a-zA-Z0-9_]*");

bool ParseValue(const std::string& text, double* value) {
  // The comma expression stores the value and then returns true.
  if (text == "+Inf") return *value = INFINITY, true;
  if (text == "-Inf") return *value = -INFINITY, true;
  if (text == "NaN") return *value = NAN, true;
  // On empty text strtod consumes nothing, so end would equal both the start and the end of the
  // string and the last check would pass.
  if (text.empty()) return false;
  char* end = nullptr;
  *value = std::strtod(text.c_str(), &end);
  // The whole text must be the number: for "12ab" strtod stops at the "a" and the value is
  // refused.
  return end == text.c_str() + text.size();
}

// Parses "name{a="x",b="y"} value" into *sample; "" or the problem.
std::string ParseSample(const std::string& line, Sample* sample) {
  // The index i moves through the line once. In up{job="a"} 1 it starts at the brace, then stands
  // after each label, then on the space before the value. Without labels it is on that space from
  // the start.
  size_t i = line.find_first_of("{ ");
  if (i == std::string::npos) return "no value";
  sample->name = line.substr(0, i);
  if (!std::regex_match(sample->name, kMetricName)) return "bad metric name " + sample->name;
  if (line[i] == '{') {
    ++i;
    while (i < line.size() && line[i] != '}') {
      const size_t equals = line.find('=', i);
      if (equals == std::string::npos || equals + 1 >= line.size() || line[equals + 1] != '"')
        return "label without =\"";
      const std::string label = line.substr(i, equals - i);
      if (!std::regex_match(label, kLabelName)) return "bad label name " + label;
      std::string value;
      size_t k = equals + 2;
      // Stops on the closing quote, or at the end of the line if there is none.
      for (; k < line.size() && line[k] != '"'; ++k) {
        if (line[k] == '\\') {
          if (k + 1 >= line.size()) return "escape at the end";
          // Stepping over the escaped character here keeps the loop from taking an escaped quote
          // for the end of the value.
          const char next = line[++k];
          if (next == '\\') value += '\\';
          else if (next == '"') value += '"';
          else if (next == 'n') value += '\n';
          else return std::string("bad escape \\") + next;
        } else {
          value += line[k];
        }
      }
      if (k >= line.size()) return "unterminated label value";
      if (sample->labels.count(label)) return "label " + label + " twice";
      sample->labels[label] = value;
      i = k + 1;
      if (i < line.size() && line[i] == ',') ++i;
    }
    // The loop above ends at a closing brace or at the end of the line; only the brace is valid.
    if (i >= line.size()) return "unterminated labels";
    ++i;
  }
  if (i >= line.size() || line[i] != ' ') return "no space before the value";
  // Everything after the space has to parse as one number, so a timestamp behind it is reported as
  // a bad value.
  sample->value = line.substr(i + 1);
  double value;
  if (!ParseValue(sample->value, &value)) return "bad value " + sample->value;
  return "";
}

std::string FamilyOf(const std::string& name, const std::map<std::string, std::string>& types) {
  for (const char* suffix : {"_bucket", "_sum", "_count"}) {
    const std::string s(suffix);
    // The name must be longer than the suffix, which keeps the subtraction from wrapping and the
    // base from being empty.
    if (name.size() > s.size() && name.compare(name.size() - s.size(), s.size(), s) == 0) {
      const std::string base = name.substr(0, name.size() - s.size());
      const auto it = types.find(base);
      // A suffix is dropped only when the base was declared as a histogram or summary: lag_bucket
      // belongs to lag, but a gauge named open_count keeps its full name.
      if (it != types.end() && (it->second == "histogram" || it->second == "summary")) return base;
    }
  }
  return name;
}

void CheckHistograms(Exposition& out) {
  // Per family and label set (le left out): the buckets in order, then _sum and _count.
  struct Series { std::vector<std::pair<double, double>> buckets; bool sum = false; std::string count; };
  std::map<std::string, Series> series;
  for (const Sample& s : out.samples) {
    const std::string family = FamilyOf(s.name, out.types);
    // Looking up an undeclared family this way adds an empty type for it, so this must run after
    // CheckExposition has made its own checks against types.
    if (out.types[family] != "histogram") continue;
    std::map<std::string, std::string> rest = s.labels;
    rest.erase("le");
    std::ostringstream key;
    // The map keeps labels sorted, so one label set written in two orders gives one key:
    // lag_bucket{le="1",job="a"} goes to "lag,job=a", together with that series' _sum and _count.
    key << family;
    for (const auto& [k, v] : rest) key << ',' << k << '=' << v;
    Series& one = series[key.str()];
    double value = 0;
    // The result can be ignored because ParseSample has already refused samples whose value does
    // not parse.
    ParseValue(s.value, &value);
    if (s.name == family + "_bucket") {
      double le = 0;
      if (!s.labels.count("le") || !ParseValue(s.labels.at("le"), &le)) {
        out.problems.push_back(s.name + " without a valid le");
        continue;
      }
      one.buckets.emplace_back(le, value);
    } else if (s.name == family + "_sum") {
      one.sum = true;
    } else if (s.name == family + "_count") {
      // Kept as text, so that an empty string means no _count was seen.
      one.count = s.value;
    } else {
      out.problems.push_back(s.name + " is no histogram sample");
    }
  }
  for (const auto& [key, one] : series) {
    for (size_t i = 1; i < one.buckets.size(); ++i) {
      // Written as "not greater" so that a NaN bound, for which every comparison is false, is
      // reported too.
      if (!(one.buckets[i].first > one.buckets[i - 1].first)) out.problems.push_back(key + ": le not rising");
      if (one.buckets[i].second < one.buckets[i - 1].second) out.problems.push_back(key + ": buckets not cumulative");
    }
    // With the bounds rising, an infinite last one is the +Inf bucket that counts every
    // observation.
    if (one.buckets.empty() || !std::isinf(one.buckets.back().first))
      out.problems.push_back(key + ": no le=\"+Inf\" bucket last");
    double count = -1;
    // The comparison with the last bucket runs only once _count has parsed: buckets of 2, 5 and 5
    // need a _count of 5.
    if (one.count.empty() || !ParseValue(one.count, &count)) out.problems.push_back(key + ": no _count");
    else if (!one.buckets.empty() && one.buckets.back().second != count)
      out.problems.push_back(key + ": +Inf bucket differs from _count");
    if (!one.sum) out.problems.push_back(key + ": no _sum");
  }
}

}  // namespace

Exposition CheckExposition(const std::string& text) {
  Exposition out;
  if (!text.empty() && text.back() != '\n') out.problems.push_back("the text does not end in a newline");
  std::set<std::string> helped, finished;
  // The family whose block is open. Names move to finished when another family starts, which is
  // how a block that resumes later is noticed.
  std::string current;
  std::istringstream lines(text);
  std::string line;
  while (std::getline(lines, line)) {
    if (line.empty()) continue;
    if (line.rfind("# ", 0) == 0) {
      std::istringstream words(line.substr(2));
      std::string keyword, name, rest;
      words >> keyword >> name;
      std::getline(words, rest);
      // Skipped before current is touched, so a plain comment inside a block does not end it.
      if (keyword != "HELP" && keyword != "TYPE") continue;  // a plain comment
      if (!std::regex_match(name, kMetricName)) out.problems.push_back("bad name in: " + line);
      if (name != current) {
        // For blocks a, b, a the third finds a in finished. HELP followed by TYPE for the same
        // name does not get here.
        if (finished.count(name)) out.problems.push_back("family " + name + " interleaved");
        if (!current.empty()) finished.insert(current);
        current = name;
      }
      if (keyword == "HELP" && !helped.insert(name).second) out.problems.push_back("HELP twice: " + name);
      if (keyword == "TYPE") {
        // getline leaves the blank between name and type in place, and substr(1) drops it.
        const std::string type = rest.empty() ? "" : rest.substr(1);
        static const std::set<std::string> kTypes = {"counter", "gauge", "histogram", "summary", "untyped"};
        if (!kTypes.count(type)) out.problems.push_back("bad type in: " + line);
        if (out.types.count(name)) out.problems.push_back("TYPE twice: " + name);
        // The size is checked first because size() - 6 would wrap for a shorter name.
        if (type == "counter" && (name.size() < 6 || name.compare(name.size() - 6, 6, "_total") != 0))
          out.problems.push_back("counter not named _total: " + name);
        // Stored even when a problem was reported, so the family's samples do not each add a
        // complaint about a missing TYPE.
        out.types[name] = type;
      }
      continue;
    }
    Sample sample;
    // A malformed line is reported and left out of samples, so neither CheckHistograms nor ValueOf
    // sees it.
    if (const std::string problem = ParseSample(line, &sample); !problem.empty()) {
      out.problems.push_back(problem + " in: " + line);
      continue;
    }
    const std::string family = FamilyOf(sample.name, out.types);
    if (!out.types.count(family)) out.problems.push_back("sample before its TYPE: " + line);
    // Compared by family, so that lag_sum is at home in the block of lag.
    if (family != current) out.problems.push_back("sample outside its family's block: " + line);
    out.samples.push_back(sample);
  }
  // Needs the complete list of samples, as a series' buckets, _sum and _count are judged together.
  CheckHistograms(out);
  return out;
}

std::string ValueOf(const Exposition& exposition, const std::string& name,
                    const std::map<std::string, std::string>& labels) {
  for (const Sample& s : exposition.samples) {
    if (s.name != name) continue;
    bool all = true;
    // The sample may carry further labels beyond those asked for. The first match wins, its value
    // is returned as written in the text, and an empty string means that none matched.
    for (const auto& [k, v] : labels) all &= s.labels.count(k) && s.labels.at(k) == v;
    if (all) return s.value;
  }
  return "";
}

}  // namespace tavonet::testing
