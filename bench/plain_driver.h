// SPDX-License-Identifier: MIT
// PlainDriver: the plain C chunked client (plain_client.c) as a driver.
#ifndef TAVONET_BENCH_PLAIN_DRIVER_H
#define TAVONET_BENCH_PLAIN_DRIVER_H

#include "driver.h"

namespace tavonet::bench {

class PlainDriver final : public Driver {
 public:
  explicit PlainDriver(int httpPort) : port_(httpPort) {}
  const char* name() const override { return "plain C"; }
  UploadResult Upload(uint64_t size, size_t piece, const char* data) override;
  bool QueryStatus() override;

 private:
  int port_;
};

}  // namespace tavonet::bench

#endif  // TAVONET_BENCH_PLAIN_DRIVER_H
