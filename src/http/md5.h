// SPDX-License-Identifier: MIT
// MD5 message digest (RFC 1321) with a finalisation guard, and MD5Hex for texts.
#ifndef TAVONET_HTTP_MD5_H
#define TAVONET_HTTP_MD5_H

#include <cstddef>
#include <cstdint>
#include <string>

namespace tavonet::http {

// One digest computation: update any number of times, finalize once, then read hex_digest.
// Misuse (update or finalize after finalize, hex_digest before) writes a line to stderr and has
// no other effect.
class MD5 {
 public:
  MD5();
  void update(const void* data, size_t length);
  void finalize();
  // 32 lower-case hexadecimal digits, valid while the object lives; "" before finalize.
  const char* hex_digest();

 private:
  void Transform(const uint8_t block[64]);

  uint32_t state_[4];
  uint64_t bitCount_ = 0;
  uint8_t buffer_[64] = {};
  uint8_t digest_[16] = {};
  bool finalized_ = false;
  char hex_[33] = {};
};

// The MD5 of a NUL-terminated text (without the NUL) as 32 lower-case hex digits; "" for null.
std::string MD5Hex(const char* text);
// The same for a text given by length (may hold NULs).
std::string MD5Hex(const void* data, size_t length);

}  // namespace tavonet::http

#endif  // TAVONET_HTTP_MD5_H
