// SPDX-License-Identifier: MIT
// Starting and ending libcrypto, and its random bytes.
#include "http/crypto_library.h"

#include <climits>
#include <mutex>

#include <openssl/crypto.h>
#include <openssl/rand.h>

namespace tavonet::http {

void UseCrypto() {
  static std::once_flag once;
  std::call_once(once, [] {
#ifdef _WIN32
    // Its own handler would be registered with the process, not with the DLL.
    OPENSSL_init_crypto(OPENSSL_INIT_NO_ATEXIT, nullptr);
#else
    OPENSSL_init_crypto(0, nullptr);
#endif
  });
}

bool RandomBytes(void* buffer, size_t length) {
  if (length > static_cast<size_t>(INT_MAX)) return false;
  UseCrypto();
  return RAND_bytes(static_cast<unsigned char*>(buffer), static_cast<int>(length)) == 1;
}

void EndCrypto() { OPENSSL_cleanup(); }

}  // namespace tavonet::http
