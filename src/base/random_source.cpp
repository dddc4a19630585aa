// SPDX-License-Identifier: MIT
// RandomSource: a Mersenne Twister seeded from std::random_device.
#include "base/random_source.h"

#include <array>
#include <chrono>
#include <exception>

namespace tavonet::base {

RandomSource::RandomSource() {
  std::array<uint32_t, 8> words{};
  try {
    std::random_device device;
    for (uint32_t& word : words) word = device();
  } catch (const std::bad_alloc&) {
    throw;
  } catch (const std::exception&) {
    // No entropy source on this system: the clock and this object's address, at least
    // different for each root object.
    const auto ticks = static_cast<uint64_t>(
        std::chrono::high_resolution_clock::now().time_since_epoch().count());
    const auto self = static_cast<uint64_t>(reinterpret_cast<uintptr_t>(this));
    words = {static_cast<uint32_t>(ticks), static_cast<uint32_t>(ticks >> 32),
             static_cast<uint32_t>(self), static_cast<uint32_t>(self >> 32)};
  }
  std::seed_seq seed(words.begin(), words.end());
  engine_.seed(seed);
}

uint32_t RandomSource::Next() {
  std::lock_guard<std::mutex> guard(lock_);
  return static_cast<uint32_t>(engine_() >> 1);
}

}  // namespace tavonet::base
