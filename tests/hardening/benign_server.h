// SPDX-License-Identifier: MIT
// BenignServer: a well-behaved burn server as a HostilePeer script (protocol version 1, burn
// right 0, job 42 for an image, "LABEL_ADDED" for a label, 20000 bytes 'd' for any path under
// /files/), and what it stored of uploads.
#ifndef TAVONET_TESTS_HARDENING_BENIGN_SERVER_H
#define TAVONET_TESTS_HARDENING_BENIGN_SERVER_H

#include <cstddef>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>

#include "hostile_peer.h"

namespace tavonet::hardening {

// What the server stored of the last upload; read it through Snapshot once the client has its
// reply (the peer's threads write it).
class Stored {
 public:
  // keep: how many body bytes are kept; the rest are only counted.
  explicit Stored(size_t keep = 64 << 20) : keep_(keep) {}
  struct Upload {
    std::string body;
    uint64_t total = 0;
    bool complete = false;  // the last chunk arrived
    int uploads = 0;        // PUTs seen
  };
  Upload Snapshot() const;
  void Record(std::string body, uint64_t total, bool complete);
  size_t Keep() const { return keep_; }

 private:
  const size_t keep_;
  mutable std::mutex lock_;
  Upload last_;
};

// Answers one request whose head was read as a conforming server would; stored may be null.
void AnswerAsBenign(PeerSocket& s, const std::string& head, Stored* stored);

// Answers every request as a conforming server would; uploads are read whole before the
// reply. stored may be null.
HostilePeer::Script BenignServer(std::shared_ptr<Stored> stored = nullptr);

}  // namespace tavonet::hardening

#endif  // TAVONET_TESTS_HARDENING_BENIGN_SERVER_H
