// SPDX-License-Identifier: MIT
// RawDriver: the same bytes as one plain TCP stream, the physical limit of the loopback path.
#ifndef TAVONET_BENCH_RAW_DRIVER_H
#define TAVONET_BENCH_RAW_DRIVER_H

#include "driver.h"

namespace tavonet::bench {

class RawDriver final : public Driver {
 public:
  // rawPort: the sink's discarding port; httpPort: its HTTP port, for QueryStatus.
  RawDriver(int rawPort, int httpPort) : rawPort_(rawPort), httpPort_(httpPort) {}
  const char* name() const override { return "raw TCP"; }
  // Connects, sends each piece with send(), shuts the write side down and waits for the
  // sink's close; endSeconds is that wait. Default socket options (the kernel tunes them).
  UploadResult Upload(uint64_t size, size_t piece, const char* data) override;
  // A minimal GET of the status resource in one send, read to the sink's close.
  bool QueryStatus() override;

 private:
  int rawPort_;
  int httpPort_;
};

// A blocking TCP connection to 127.0.0.1:port with 10 s send and receive time-outs, or -1.
int ConnectLoopback(int port);

}  // namespace tavonet::bench

#endif  // TAVONET_BENCH_RAW_DRIVER_H
