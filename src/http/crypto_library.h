// SPDX-License-Identifier: MIT
// The plug-in's one use of OpenSSL's libcrypto, started and ended here: random bytes, and the
// start every other libcrypto call makes first. TavoNET.dll holds its own copy of libcrypto, so
// on Windows it is ended when the DLL is unloaded, never by a handler at process exit that
// would run after the DLL is gone.
#ifndef TAVONET_HTTP_CRYPTO_LIBRARY_H
#define TAVONET_HTTP_CRYPTO_LIBRARY_H

#include <cstddef>

namespace tavonet::http {

// Starts libcrypto once (any thread, any number of times); on Windows without its handler at
// process exit. Every libcrypto call of the library comes after one.
void UseCrypto();

// Fills buffer with length bytes from OpenSSL's generator (a CSPRNG seeded by the system);
// false, buffer unspecified, when it has none to give.
bool RandomBytes(void* buffer, size_t length);

// Ends libcrypto (OPENSSL_cleanup) for good. Only for the unload of TavoNET.dll, after which
// nothing of the library runs again; nothing when libcrypto was never started.
void EndCrypto();

}  // namespace tavonet::http

#endif  // TAVONET_HTTP_CRYPTO_LIBRARY_H
