// SPDX-License-Identifier: MIT
// The algorithm table and the hashes behind it.
#include "http/digest_algorithm.h"

#include <iterator>

#include <openssl/evp.h>

#include "http/crypto_library.h"
#include "http/header_fields.h"
#include "http/md5.h"

namespace tavonet::http {
namespace {

// Maps algorithm names to a hash and a "-sess" flag and back through one table, and computes the
// hashes as hexadecimal text. DigestHex sends MD5 to the library's own code and returns before
// libcrypto is started; the other hashes call UseCrypto first and then go through OpenSSL's EVP
// interface.
struct AlgorithmRow {
  const char* name;
  DigestAlgorithm algorithm;
};

// Plain MD5 has to stay the first row, because AlgorithmName falls back to it.
constexpr AlgorithmRow kAlgorithms[] = {
    {"MD5", {DigestHash::kMd5, false}},
    {"MD5-sess", {DigestHash::kMd5, true}},
    {"SHA-256", {DigestHash::kSha256, false}},
    {"SHA-256-sess", {DigestHash::kSha256, true}},
    {"SHA-512-256", {DigestHash::kSha512_256, false}},
    {"SHA-512-256-sess", {DigestHash::kSha512_256, true}},
};

}  // namespace

// out is written only on a match, which lets Consider rely on its MD5 default after a miss.
bool AlgorithmNamed(std::string_view name, DigestAlgorithm& out) {
  for (const AlgorithmRow& row : kAlgorithms) {
    if (SameName(name, row.name)) {
      out = row.algorithm;
      return true;
    }
  }
  return false;
}

const char* AlgorithmName(DigestAlgorithm algorithm) {
  for (const AlgorithmRow& row : kAlgorithms) {
    if (row.algorithm == algorithm) return row.name;
  }
  return kAlgorithms[0].name;
}

// Only the order of the numbers counts. The "-sess" form is not part of the input, so SHA-256 and
// SHA-256-sess tie.
int HashStrength(DigestHash hash) {
  switch (hash) {
    case DigestHash::kMd5:
      return 0;
    case DigestHash::kSha256:
      return 1;
    case DigestHash::kSha512_256:
      return 2;
  }
  // Reached only by a value outside the enumerators; it ranks as low as MD5.
  return 0;
}

std::string LowerHex(const unsigned char* bytes, size_t length) {
  static const char kDigits[] = "0123456789abcdef";
  std::string hex;
  hex.reserve(length * 2);
  for (size_t i = 0; i < length; ++i) {
    // High half first: the byte 0x4A gives '4', then 'a'.
    hex.push_back(kDigits[bytes[i] >> 4]);
    hex.push_back(kDigits[bytes[i] & 15]);
  }
  return hex;
}

std::string DigestHex(DigestHash hash, std::string_view text) {
  if (hash == DigestHash::kMd5) return MD5Hex(text.data(), text.size());
  UseCrypto();
  const EVP_MD* md = hash == DigestHash::kSha256 ? EVP_sha256() : EVP_sha512_256();
  unsigned char digest[EVP_MAX_MD_SIZE];
  unsigned length = 0;
  // EVP_Digest sets length to the bytes written: 32 for both hashes, hence 64 digits.
  if (md == nullptr || EVP_Digest(text.data(), text.size(), digest, &length, md, nullptr) != 1) {
    return std::string();
  }
  return LowerHex(digest, length);
}

}  // namespace tavonet::http
