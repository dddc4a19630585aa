// SPDX-License-Identifier: MIT
// Files for the data disc tests: seeded contents with times in the past (so that any later
// write moves the modification time), and SHA-256 by OpenSSL to check what readers extract.
#ifndef TAVONET_TESTS_TOOLS_FOLDER_FILES_H
#define TAVONET_TESTS_TOOLS_FOLDER_FILES_H

#include <fcntl.h>
#include <openssl/evp.h>
#include <sys/stat.h>

#include <cstdio>
#include <ctime>
#include <random>
#include <string>

#include "openssl_hex.h"

namespace tavonet::testing {

// size pseudo-random bytes, the same for the same seed.
inline std::string SeededBytes(size_t size, unsigned seed) {
  std::string data(size, '\0');
  std::mt19937 random(seed);
  for (char& c : data) c = static_cast<char>(random());
  return data;
}

// Writes SeededBytes to path with its times a day ago; false when it cannot be written.
inline bool WriteSeededFile(const std::string& path, size_t size, unsigned seed = 1) {
  const std::string data = SeededBytes(size, seed);
  std::FILE* file = std::fopen(path.c_str(), "wb");
  if (file == nullptr) return false;
  const bool ok = std::fwrite(data.data(), 1, data.size(), file) == data.size();
  std::fclose(file);
  const time_t dayAgo = std::time(nullptr) - 86400;
  const struct timespec times[2] = {{dayAgo, 0}, {dayAgo, 0}};
  return ok && ::utimensat(AT_FDCWD, path.c_str(), times, 0) == 0;
}

// 64 lower-case hex digits.
inline std::string Sha256Hex(const std::string& data) { return OpensslHex(EVP_sha256(), data); }

}  // namespace tavonet::testing

#endif  // TAVONET_TESTS_TOOLS_FOLDER_FILES_H
