// SPDX-License-Identifier: MIT
// Digests computed by OpenSSL alone, as lower-case hexadecimal text: the independent oracle of
// the tests that check the library's own MD5, SHA-256 and SHA-512/256 Digest answers.
#ifndef TAVONET_TESTS_SUPPORT_OPENSSL_HEX_H
#define TAVONET_TESTS_SUPPORT_OPENSSL_HEX_H

#include <openssl/evp.h>

#include <string>

namespace tavonet::testing {

inline std::string OpensslHex(const EVP_MD* md, const std::string& data) {
  static const char kDigits[] = "0123456789abcdef";
  unsigned char digest[EVP_MAX_MD_SIZE];
  unsigned int length = 0;
  EVP_Digest(data.data(), data.size(), digest, &length, md, nullptr);
  std::string hex;
  for (unsigned int i = 0; i < length; ++i) {
    hex += kDigits[digest[i] >> 4];
    hex += kDigits[digest[i] & 15];
  }
  return hex;
}

inline std::string OpensslMd5Hex(const std::string& data) { return OpensslHex(EVP_md5(), data); }

}  // namespace tavonet::testing

#endif  // TAVONET_TESTS_SUPPORT_OPENSSL_HEX_H
