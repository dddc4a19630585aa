// SPDX-License-Identifier: MIT
// Hashes and random texts of the simulator over OpenSSL's EVP interface.
#include "crypto.h"

#include <openssl/evp.h>
#include <openssl/rand.h>

#include <stdexcept>
#include <vector>

namespace tavonet::sim {
namespace {

// Turns hashes and random bytes into lower-case hex text and compares such texts. Each digest and
// random text leaves through ToHex, so results can be compared byte for byte. DigestHex hashes a
// whole text in one call, while Sha256Stream keeps an OpenSSL context between Update calls until
// HexDigest finishes it.
std::string ToHex(const unsigned char* data, std::size_t length) {
  static const char kDigits[] = "0123456789abcdef";
  std::string out;
  out.reserve(length * 2);
  for (std::size_t i = 0; i < length; ++i) {
    out.push_back(kDigits[data[i] >> 4]);
    out.push_back(kDigits[data[i] & 0x0F]);
  }
  return out;
}

}  // namespace

std::string DigestHex(std::string_view hash, std::string_view text) {
  const EVP_MD* md = hash == "MD5"           ? EVP_md5()
                     : hash == "SHA-256"     ? EVP_sha256()
                     : hash == "SHA-512-256" ? EVP_sha512_256()
                     : hash == "SHA-512"     ? EVP_sha512()
                                             : nullptr;
  // An unknown name throws rather than falling back to another hash. The match is exact, so
  // "MD5-sess" would land here too; VerifyDigest cuts that suffix off first.
  if (md == nullptr) throw std::invalid_argument("no such Digest hash");
  unsigned char digest[EVP_MAX_MD_SIZE];
  unsigned int length = 0;
  if (EVP_Digest(text.data(), text.size(), digest, &length, md, nullptr) != 1) {
    throw std::runtime_error("digest failed");
  }
  return ToHex(digest, length);
}

std::string Md5Hex(std::string_view text) { return DigestHex("MD5", text); }

std::string RandomHex(std::size_t bytes) {
  std::vector<unsigned char> buffer(bytes);
  if (RAND_bytes(buffer.data(), static_cast<int>(buffer.size())) != 1) {
    throw std::runtime_error("no random bytes");
  }
  return ToHex(buffer.data(), buffer.size());
}

bool ConstantTimeEquals(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  unsigned char diff = 0;
  // Gathers the differing bits of every byte pair and tests them only afterwards, since leaving at
  // the first mismatch would let the run time show how many leading bytes agree.
  for (std::size_t i = 0; i < a.size(); ++i) {
    diff |= static_cast<unsigned char>(a[i] ^ b[i]);
  }
  return diff == 0;
}

struct Sha256Stream::State {
  EVP_MD_CTX* ctx = nullptr;
};

Sha256Stream::Sha256Stream() : state_(new State) {
  state_->ctx = EVP_MD_CTX_new();
  if (state_->ctx == nullptr || EVP_DigestInit_ex(state_->ctx, EVP_sha256(), nullptr) != 1) {
    // The destructor does not run when the constructor throws, so the context is freed here;
    // freeing a null one does nothing.
    EVP_MD_CTX_free(state_->ctx);
    throw std::runtime_error("SHA-256 init failed");
  }
}

Sha256Stream::~Sha256Stream() { EVP_MD_CTX_free(state_->ctx); }

void Sha256Stream::Update(const void* data, std::size_t length) {
  if (length != 0) EVP_DigestUpdate(state_->ctx, data, length);
}

std::string Sha256Stream::HexDigest() {
  unsigned char digest[EVP_MAX_MD_SIZE];
  unsigned int length = 0;
  EVP_DigestFinal_ex(state_->ctx, digest, &length);
  return ToHex(digest, length);
}

}  // namespace tavonet::sim
