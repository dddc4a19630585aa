// SPDX-License-Identifier: MIT
// One auth-param of a recorded Digest Authorization or WWW-Authenticate line, read without the
// library: the tests' own reading of what went over the wire.
#ifndef TAVONET_TESTS_SUPPORT_DIGEST_PARAMETER_H
#define TAVONET_TESTS_SUPPORT_DIGEST_PARAMETER_H

#include <string>

namespace tavonet::testing {

// The value of key in head, quoted (key="value") or bare (key=value, up to a comma or the line
// end), after a comma or a blank; "" when head has none.
inline std::string DigestParameter(const std::string& head, const std::string& key) {
  for (const char* lead : {",", " "}) {
    const std::string quoted = lead + key + "=\"";
    size_t at = head.find(quoted);
    if (at != std::string::npos) {
      at += quoted.size();
      const size_t quote = head.find('"', at);
      if (quote != std::string::npos) return head.substr(at, quote - at);
      continue;
    }
    const std::string bare = lead + key + "=";
    at = head.find(bare);
    if (at != std::string::npos) {
      at += bare.size();
      return head.substr(at, head.find_first_of(",\r", at) - at);
    }
  }
  return std::string();
}

}  // namespace tavonet::testing

#endif  // TAVONET_TESTS_SUPPORT_DIGEST_PARAMETER_H
