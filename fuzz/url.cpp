// SPDX-License-Identifier: MIT
// Fuzz target: ParseHttpUrl on any text, and the media-type lookup of any ending.
#include "http/url.h"

#include <cstddef>
#include <cstdint>
#include <string>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string text(reinterpret_cast<const char*>(data), size);  // NUL-terminated copy
  std::string server = "unchanged";
  std::string path;
  int32_t port = -7;
  if (tavonet::http::ParseHttpUrl(text.c_str(), server, port, path)) {
    // A parsed URL is made of the input's own bytes.
    if (server.size() + path.size() > text.size()) __builtin_trap();
  } else if (server != "unchanged" || port != -7) {
    __builtin_trap();  // outputs stay unchanged on failure
  }
  tavonet::http::MediaTypeForEnding(text.c_str());
  return 0;
}
