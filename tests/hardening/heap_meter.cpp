// SPDX-License-Identifier: MIT
// Replaces the global operator new and delete with versions that keep a small header (size and
// whether it was counted) in front of each block and count the live and peak bytes.
#include "heap_meter.h"

#include <atomic>
#include <cstdlib>
#include <new>

namespace tavonet::hardening {
namespace {

// Relaxed throughout: the meter must not order the threads it counts, or ThreadSanitizer
// would see every allocation as a synchronisation and miss the races of the code under test.
constexpr std::memory_order kRelaxed = std::memory_order_relaxed;
std::atomic<size_t> gLive{0};
std::atomic<size_t> gPeak{0};
thread_local bool tExcluded = false;

// Keeps malloc's 16-byte alignment for the block handed out.
struct alignas(16) Header {
  size_t size;
  size_t counted;
};

void* Allocate(size_t size) {
  void* raw = std::malloc(sizeof(Header) + (size == 0 ? 1 : size));
  if (raw == nullptr) return nullptr;
  auto* header = static_cast<Header*>(raw);
  header->size = size;
  header->counted = tExcluded ? 0 : 1;
  if (header->counted != 0) {
    size_t now = gLive.fetch_add(size, kRelaxed) + size;
    size_t peak = gPeak.load(kRelaxed);
    while (now > peak && !gPeak.compare_exchange_weak(peak, now, kRelaxed)) {
    }
  }
  return header + 1;
}

void Release(void* block) {
  if (block == nullptr) return;
  auto* header = static_cast<Header*>(block) - 1;
  if (header->counted != 0) gLive.fetch_sub(header->size, kRelaxed);
  std::free(header);
}

}  // namespace

size_t LiveHeapBytes() { return gLive.load(kRelaxed); }
size_t PeakHeapBytes() { return gPeak.load(kRelaxed); }
void ResetHeapPeak() { gPeak.store(gLive.load(kRelaxed), kRelaxed); }
void ExcludeThisThreadFromHeapMeter() { tExcluded = true; }

}  // namespace tavonet::hardening

using tavonet::hardening::Allocate;
using tavonet::hardening::Release;

void* operator new(size_t size) {
  void* block = Allocate(size);
  if (block == nullptr) throw std::bad_alloc();
  return block;
}
void* operator new[](size_t size) { return operator new(size); }
void* operator new(size_t size, const std::nothrow_t&) noexcept { return Allocate(size); }
void* operator new[](size_t size, const std::nothrow_t&) noexcept { return Allocate(size); }
void operator delete(void* block) noexcept { Release(block); }
void operator delete[](void* block) noexcept { Release(block); }
void operator delete(void* block, size_t) noexcept { Release(block); }
void operator delete[](void* block, size_t) noexcept { Release(block); }
void operator delete(void* block, const std::nothrow_t&) noexcept { Release(block); }
void operator delete[](void* block, const std::nothrow_t&) noexcept { Release(block); }
