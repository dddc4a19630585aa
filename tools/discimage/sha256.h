// SPDX-License-Identifier: GPL-2.0-or-later
// SHA-256 as the disc images use it: one running digest (OpenSSL's), and hashes in hex.
#ifndef TAVONET_TOOLS_DISCIMAGE_SHA256_H
#define TAVONET_TOOLS_DISCIMAGE_SHA256_H

#include <array>
#include <cstddef>
#include <string>

namespace tavonet::discimage {

using Sha256 = std::array<unsigned char, 32>;

class Sha256Digest {
 public:
  // Throws std::bad_alloc when OpenSSL cannot make the digest.
  Sha256Digest();
  ~Sha256Digest();
  Sha256Digest(const Sha256Digest&) = delete;
  Sha256Digest& operator=(const Sha256Digest&) = delete;

  void Update(const void* data, size_t count);
  // The hash of everything given; once.
  Sha256 Finish();

 private:
  struct Context;
  Context* context_;
};

// Bytes as lower-case hex, two digits each.
std::string HexOf(const unsigned char* bytes, size_t count);
inline std::string HexOf(const Sha256& hash) { return HexOf(hash.data(), hash.size()); }

}  // namespace tavonet::discimage

#endif  // TAVONET_TOOLS_DISCIMAGE_SHA256_H
