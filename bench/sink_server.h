// SPDX-License-Identifier: MIT
// SinkServer: the discarding loopback server every driver uploads to, run in a child process
// so that its CPU time never counts as the uploader's.
#ifndef TAVONET_BENCH_SINK_SERVER_H
#define TAVONET_BENCH_SINK_SERVER_H

#include <sys/types.h>

#include <atomic>
#include <cstdint>

namespace tavonet::bench {

// What the sink has done so far; lives in memory shared with the parent. Each answer updates
// the counters before its reply goes out, so a driver that has its reply sees them.
struct SinkCounters {
  std::atomic<uint64_t> uploads{0};    // finished PUT bodies and raw streams
  std::atomic<uint64_t> bodyBytes{0};  // their data bytes (chunk framing not counted)
  std::atomic<uint64_t> queries{0};    // answered GET and HEAD requests
  std::atomic<uint64_t> errors{0};     // malformed requests, bad framing, size mismatches, time-outs
  std::atomic<uint64_t> cpuNanos{0};   // the sink process's CPU time, sampled at each answer
  std::atomic<uint64_t> nextJobId{1};
};

// A snapshot of the counters, for differences around one operation.
struct SinkSnapshot {
  uint64_t uploads = 0;
  uint64_t bodyBytes = 0;
  uint64_t queries = 0;
  uint64_t errors = 0;
  double cpuSeconds = 0;
};

class SinkServer {
 public:
  SinkServer() = default;
  SinkServer(const SinkServer&) = delete;
  SinkServer& operator=(const SinkServer&) = delete;
  ~SinkServer();  // Stop()

  // Listens on 127.0.0.1 (ports chosen by the kernel) and forks the sink process. Call it
  // while the caller is still single-threaded. False when a socket or the fork fails.
  //  - the HTTP port answers any GET or HEAD with a status reply ("tn_ext_burn_right: 0",
  //    "tn_ext_server_status: 0", Content-Length), the protocol version resource with
  //    "ProtocolVersion=1", and a PUT (chunked or with Content-Length) by discarding its
  //    body and answering "HTTP/1.1 200 OK" with "tn_ext_job_id: N" and Content-Length: 0;
  //    a PUT's "tn_ext_appr_img_size" (hex), when given, must match the body's size;
  //  - the raw port discards a plain TCP stream up to the peer's end of writing, then closes.
  // Every connection is served by one of a few threads (blocking, 10 s time-outs) and
  // closed by the sink after its answer.
  bool Start();
  // Ends the sink process (by its pid) and waits for it; idempotent.
  void Stop();

  int httpPort() const { return httpPort_; }
  int rawPort() const { return rawPort_; }
  SinkSnapshot Snapshot() const;

 private:
  SinkCounters* counters_ = nullptr;  // shared mapping
  pid_t pid_ = -1;
  int controlFd_ = -1;  // the child ends when this pipe closes
  int httpPort_ = 0;
  int rawPort_ = 0;
};

}  // namespace tavonet::bench

#endif  // TAVONET_BENCH_SINK_SERVER_H
