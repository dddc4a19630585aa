// SPDX-License-Identifier: MIT
// Driver: one way of uploading an image to the sink (the plug-in, libcurl, a raw TCP stream).
#ifndef TAVONET_BENCH_DRIVER_H
#define TAVONET_BENCH_DRIVER_H

#include <cstddef>
#include <cstdint>
#include <string>

namespace tavonet::bench {

struct UploadResult {
  bool ok = false;
  double endSeconds = 0;  // from handing over the end of the body to having the reply
  std::string error;      // why it failed, when !ok
};

class Driver {
 public:
  virtual ~Driver() = default;
  virtual const char* name() const = 0;
  // Uploads size bytes as pieces of piece bytes (the last one may be shorter), each taken
  // from data, which holds at least piece bytes. Runs on the calling thread.
  virtual UploadResult Upload(uint64_t size, size_t piece, const char* data) = 0;
  // One server status request on a fresh connection; false when it failed.
  virtual bool QueryStatus() = 0;
};

}  // namespace tavonet::bench

#endif  // TAVONET_BENCH_DRIVER_H
