// SPDX-License-Identifier: MIT
// Fuzz target: the Digest challenge parser on any WWW-Authenticate value (several challenges,
// any algorithm, userhash), then the Authorization line built from what it kept. Whatever the
// challenge held, that line must stay one header line: one CRLF at its end, no other CR, LF or
// NUL, and the algorithm a refused challenge named must be safe to show.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>

#include "http/digest.h"
#include "http/url.h"

using namespace tavonet::http;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const char* text = reinterpret_cast<const char*>(data);
  DigestState state;
  // By length, as the connection hands it over; also the NUL-terminated copy it may keep.
  std::string copy(text, size);
  ErrorIndex result = ParseChallenge(state, copy.c_str(), copy.size(), "burner");
  if (result != ErrorIndex::kNoFailure && result != ErrorIndex::kChallengeRejected &&
      result != ErrorIndex::kNoAuthScheme && result != ErrorIndex::kDigestAlgorithmUnsupported &&
      result != ErrorIndex::kDigestQopUnsupported) {
    __builtin_trap();
  }
  for (unsigned char c : state.challengeAlgorithm) {
    if (c < 0x20 || c == 0x7F || c == '"' || c == '\\') __builtin_trap();
  }
  std::string line;
  if (BuildAuthorizationLine(state, "Mufasa", "Circle Of Life", "burner", kMethodPut,
                             "image/u_1_2.tvg", line)) {
    if (line.size() < 2 || line.compare(line.size() - 2, 2, "\r\n") != 0) __builtin_trap();
    for (size_t i = 0; i + 2 < line.size(); ++i) {
      if (line[i] == '\r' || line[i] == '\n' || line[i] == '\0') __builtin_trap();
    }
  }
  return 0;
}
