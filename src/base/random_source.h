// SPDX-License-Identifier: MIT
// RandomSource: the library's own pseudo-random numbers (the random part of upload names), so
// that the host's C random generator is neither reseeded nor drawn from.
#ifndef TAVONET_BASE_RANDOM_SOURCE_H
#define TAVONET_BASE_RANDOM_SOURCE_H

#include <cstdint>
#include <mutex>
#include <random>

namespace tavonet::base {

// A generator seeded once, at construction, from the system's entropy source; any thread may
// draw from one at any time (draws take turns under a lock).
class RandomSource {
 public:
  // Throws only std::bad_alloc; without an entropy source the seed falls back to the clock
  // and the object's address.
  RandomSource();
  RandomSource(const RandomSource&) = delete;
  RandomSource& operator=(const RandomSource&) = delete;

  // The next number, uniform in 0 .. 2^31 - 1.
  uint32_t Next();

 private:
  std::mutex lock_;
  std::mt19937 engine_;
};

}  // namespace tavonet::base

#endif  // TAVONET_BASE_RANDOM_SOURCE_H
