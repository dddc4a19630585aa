// SPDX-License-Identifier: GPL-2.0-or-later
// SHA-256 through OpenSSL's EVP interface.
#include "sha256.h"

#include <openssl/evp.h>

#include <new>

namespace tavonet::discimage {

// Computes a SHA-256 piece by piece through an OpenSSL context kept behind a pointer, so that the
// header needs no OpenSSL include; once Finish has ended the digest, no further Update may follow.
struct Sha256Digest::Context {
  EVP_MD_CTX* md = nullptr;
};

Sha256Digest::Sha256Digest() : context_(new Context) {
  context_->md = EVP_MD_CTX_new();
  if (context_->md == nullptr || EVP_DigestInit_ex(context_->md, EVP_sha256(), nullptr) != 1) {
    // No destructor runs for an object whose constructor threw, so both allocations are released
    // here; EVP_MD_CTX_free accepts null.
    EVP_MD_CTX_free(context_->md);
    delete context_;
    throw std::bad_alloc();
  }
}

Sha256Digest::~Sha256Digest() {
  EVP_MD_CTX_free(context_->md);
  delete context_;
}

void Sha256Digest::Update(const void* data, size_t count) {
  EVP_DigestUpdate(context_->md, data, count);
}

Sha256 Sha256Digest::Finish() {
  Sha256 out{};
  unsigned int length = 0;
  EVP_DigestFinal_ex(context_->md, out.data(), &length);
  return out;
}

std::string HexOf(const unsigned char* bytes, size_t count) {
  static const char kHex[] = "0123456789abcdef";
  std::string out;
  out.reserve(2 * count);
  for (size_t i = 0; i < count; ++i) {
    // High half first: 0xAF gives 10, 'a', then 15, 'f'.
    out += kHex[bytes[i] >> 4];
    out += kHex[bytes[i] & 15];
  }
  return out;
}

}  // namespace tavonet::discimage
