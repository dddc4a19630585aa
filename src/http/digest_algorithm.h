// SPDX-License-Identifier: MIT
// The Digest algorithms this client speaks (RFC 7616 3.3, 6.1): their names, their strength
// when a server offers several, and the hash each stands for, as lower-case hexadecimal text.
#ifndef TAVONET_HTTP_DIGEST_ALGORITHM_H
#define TAVONET_HTTP_DIGEST_ALGORITHM_H

#include <cstddef>
#include <string>
#include <string_view>

namespace tavonet::http {

// The hash function of an algorithm. MD5 is the library's own (md5.h); SHA-256 and
// SHA-512/256 are OpenSSL's libcrypto.
enum class DigestHash {
  kMd5,
  kSha256,
  kSha512_256,
};

// One algorithm: its hash, and whether it is the "-sess" form (HA1 then also covers the
// server's nonce and the client's cnonce, RFC 7616 3.4.2).
struct DigestAlgorithm {
  DigestHash hash = DigestHash::kMd5;
  bool session = false;
};

inline bool operator==(DigestAlgorithm a, DigestAlgorithm b) {
  return a.hash == b.hash && a.session == b.session;
}
inline bool operator!=(DigestAlgorithm a, DigestAlgorithm b) { return !(a == b); }

// The algorithm a challenge's "algorithm" value names, in any letter case: MD5, SHA-256,
// SHA-512-256, each also with "-sess". False, out unchanged, for a name this client does not
// speak (SHA-512, a token of the server's own, an empty text).
bool AlgorithmNamed(std::string_view name, DigestAlgorithm& out);

// The name as an Authorization line writes it ("SHA-512-256-sess").
const char* AlgorithmName(DigestAlgorithm algorithm);

// How strong a hash is, for choosing among several challenges: higher is stronger.
int HashStrength(DigestHash hash);

// The hash of text as lower-case hexadecimal digits (32 for MD5, 64 for the others); "" when
// libcrypto fails (out of memory).
std::string DigestHex(DigestHash hash, std::string_view text);

// length bytes as lower-case hexadecimal digits, two a byte.
std::string LowerHex(const unsigned char* bytes, size_t length);

}  // namespace tavonet::http

#endif  // TAVONET_HTTP_DIGEST_ALGORITHM_H
