// SPDX-License-Identifier: MIT
// Hashes and random texts of the simulator, all from OpenSSL's libcrypto so that the
// simulator shares no digest code with the client library.
#ifndef TAVONET_SIM_CRYPTO_H
#define TAVONET_SIM_CRYPTO_H

#include <cstddef>
#include <memory>
#include <string>
#include <string_view>

namespace tavonet::sim {

// The MD5 digest of text as 32 lower-case hexadecimal digits (RFC 1321).
std::string Md5Hex(std::string_view text);

// The digest of text under a Digest algorithm's hash (RFC 7616 3.3: "MD5", "SHA-256",
// "SHA-512-256"; also "SHA-512", which such servers may name), as lower-case hexadecimal digits.
// Throws std::invalid_argument for another name.
std::string DigestHex(std::string_view hash, std::string_view text);

// `bytes` random bytes from the OpenSSL generator as 2 * bytes lower-case hex digits.
std::string RandomHex(std::size_t bytes);

// Compares two texts in time that depends only on their lengths.
bool ConstantTimeEquals(std::string_view a, std::string_view b);

// A SHA-256 over a stream of pieces; Update any number of times, then HexDigest once.
class Sha256Stream {
 public:
  Sha256Stream();
  ~Sha256Stream();
  Sha256Stream(const Sha256Stream&) = delete;
  Sha256Stream& operator=(const Sha256Stream&) = delete;

  void Update(const void* data, std::size_t length);
  // 64 lower-case hex digits; the stream must not be updated afterwards.
  std::string HexDigest();

 private:
  struct State;
  std::unique_ptr<State> state_;
};

}  // namespace tavonet::sim

#endif  // TAVONET_SIM_CRYPTO_H
