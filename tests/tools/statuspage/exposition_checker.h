// SPDX-License-Identifier: MIT
// An independent reader of the Prometheus text exposition format (0.0.4) for the tests: it knows
// the format's grammar, not our metric names, and lists every rule a text breaks.
#ifndef TAVONET_TESTS_STATUSPAGE_EXPOSITION_CHECKER_H
#define TAVONET_TESTS_STATUSPAGE_EXPOSITION_CHECKER_H

#include <map>
#include <string>
#include <vector>

namespace tavonet::testing {

struct Sample {
  std::string name;
  std::map<std::string, std::string> labels;  // values unescaped
  std::string value;                          // as written
};

struct Exposition {
  std::vector<std::string> problems;           // empty when the text is well-formed
  std::map<std::string, std::string> types;    // family name -> counter, gauge, histogram, ...
  std::vector<Sample> samples;
};

// Reads text: HELP and TYPE at most once per family and before its samples, families not
// interleaved, metric and label names of the allowed characters, label values with only \\ \"
// and \n escapes, values that parse as floats, counters named ..._total, and each histogram's
// buckets rising in le and in count, ending in le="+Inf" equal to its _count, with a _sum.
Exposition CheckExposition(const std::string& text);

// The value of the one sample called name whose labels include all of labels; "" when none.
std::string ValueOf(const Exposition& exposition, const std::string& name,
                    const std::map<std::string, std::string>& labels = {});

}  // namespace tavonet::testing

#endif  // TAVONET_TESTS_STATUSPAGE_EXPOSITION_CHECKER_H
