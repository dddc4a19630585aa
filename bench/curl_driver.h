// SPDX-License-Identifier: MIT
// CurlDriver: the same upload and status query with libcurl, what a host would use instead.
#ifndef TAVONET_BENCH_CURL_DRIVER_H
#define TAVONET_BENCH_CURL_DRIVER_H

#include "driver.h"

typedef void CURL;

namespace tavonet::bench {

class CurlDriver final : public Driver {
 public:
  // One easy handle for all transfers to the sink's HTTP port; curl_global_init must have run.
  explicit CurlDriver(int httpPort);
  ~CurlDriver() override;
  CurlDriver(const CurlDriver&) = delete;
  CurlDriver& operator=(const CurlDriver&) = delete;

  const char* name() const override { return "libcurl"; }
  // A chunked HTTP/1.1 PUT (no "Expect: 100-continue") with "tn_ext_appr_img_size", fed by a
  // read callback that hands at most one piece per call, with an upload buffer large enough
  // for one piece and its chunk framing, on a connection closed after the transfer.
  // endSeconds runs from the callback's end of data to curl_easy_perform's return.
  UploadResult Upload(uint64_t size, size_t piece, const char* data) override;
  // GET of the server status resource, on a fresh connection (connection reuse forbidden).
  bool QueryStatus() override;

  // The largest buffer the read callback was offered in the last upload.
  size_t lastOfferedBuffer() const { return lastOffered_; }

 private:
  CURL* easy_;       // uploads, reset before each
  CURL* queryEasy_;  // status queries, set up once
  int port_;
  unsigned uploadNumber_ = 0;
  size_t lastOffered_ = 0;
};

}  // namespace tavonet::bench

#endif  // TAVONET_BENCH_CURL_DRIVER_H
