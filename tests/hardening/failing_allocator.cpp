// SPDX-License-Identifier: MIT
// The replaced allocation functions: a small header in front of each block says whether the
// plug-in's code allocated it while armed; the caller is found from return addresses.
#include "failing_allocator.h"

#include "heap_meter.h"

#include <execinfo.h>
#include <link.h>

#include <atomic>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <new>

namespace tavonet::hardening {
namespace {

// Replaces global operator new and delete so that a chosen allocation of the plug-in fails.
// FindPluginCode must run first to note the address ranges of the plug-in and libstdc++;
// ArmAllocationFailure then starts the count on the calling thread. Each new goes through
// Allocate, which classifies the caller, perhaps throws, and marks the block's header; Release
// reads that mark to keep the live byte count right, armed or not.
struct Range {
  uintptr_t begin = 0;
  uintptr_t end = 0;
};
constexpr int kMaxRanges = 8;
struct Code {
  Range ranges[kMaxRanges];
  int count = 0;
  // The end is exclusive: a range from 0x1000 to 0x2000 holds 0x1fff but not 0x2000.
  bool Holds(const void* address) const {
    const auto at = reinterpret_cast<uintptr_t>(address);
    for (int i = 0; i < count; ++i) {
      if (at >= ranges[i].begin && at < ranges[i].end) return true;
    }
    return false;
  }
};
Code gPlugin;
Code gStdlib;
const void* gPluginSymbol = nullptr;

thread_local bool tArmed = false;
// Set while the caller is looked up, so an allocation made by backtrace itself is neither counted
// nor sent into another lookup.
thread_local bool tClassifying = false;
thread_local long tCount = 0;
thread_local long tFailAt = 0;
std::atomic<bool> gInjected{false};
std::atomic<long> gLivePluginBytes{0};

// Keeps malloc's 16-byte alignment for the block handed out.
struct alignas(16) Header {
  size_t size;
  size_t plugin;
};

void AddExecutableSegments(const dl_phdr_info* info, Code& code) {
  for (int i = 0; i < info->dlpi_phnum && code.count < kMaxRanges; ++i) {
    const ElfW(Phdr)& segment = info->dlpi_phdr[i];
    if (segment.p_type != PT_LOAD || (segment.p_flags & PF_X) == 0) continue;
    // p_vaddr is relative to the load address: base 0x10000, p_vaddr 0x2000 and p_memsz 0x500 give
    // 0x12000 to 0x12500.
    const uintptr_t begin = info->dlpi_addr + segment.p_vaddr;
    code.ranges[code.count++] = {begin, begin + segment.p_memsz};
  }
}

int VisitObject(dl_phdr_info* info, size_t, void*) {
  const char* name = info->dlpi_name != nullptr ? info->dlpi_name : "";
  if (std::strstr(name, "libstdc++") != nullptr) AddExecutableSegments(info, gStdlib);
  for (int i = 0; i < info->dlpi_phnum; ++i) {
    const ElfW(Phdr)& segment = info->dlpi_phdr[i];
    if (segment.p_type != PT_LOAD) continue;
    const auto begin = info->dlpi_addr + segment.p_vaddr;
    // The plug-in is known by the symbol's address, not by its file name, and any loaded segment
    // may hold that address.
    const auto at = reinterpret_cast<uintptr_t>(gPluginSymbol);
    if (at >= begin && at < begin + segment.p_memsz) {
      AddExecutableSegments(info, gPlugin);
      break;
    }
  }
  // Zero lets dl_iterate_phdr go on to the next object.
  return 0;
}

// The plug-in's code called operator new at `caller`, directly or through the standard library.
bool CalledByPlugin(void* caller) {
  if (gPlugin.Holds(caller)) return true;
  if (!gStdlib.Holds(caller)) return false;
  void* frames[48];
  const int depth = ::backtrace(frames, 48);
  int i = 0;
  while (i < depth && frames[i] != caller) ++i;
  // Walks outwards from the caller; the first frame outside libstdc++ decides. For string growth,
  // frames such as operator new, string, string, plug-in code give true, and host code in the last
  // place gives false. If caller is not among the 48 frames, the loop does not run and the answer
  // is false.
  for (++i; i < depth; ++i) {
    if (!gStdlib.Holds(frames[i])) return gPlugin.Holds(frames[i]);
  }
  return false;
}

void* Allocate(size_t size, void* caller, bool nothrow) {
  bool plugin = false;
  if (tArmed && !tClassifying) {
    tClassifying = true;
    plugin = CalledByPlugin(caller);
    tClassifying = false;
    // The failing allocation is counted too. The count then moves past tFailAt, so just one fails
    // per arming.
    if (plugin && ++tCount == tFailAt) {
      gInjected.store(true);
      if (nothrow) return nullptr;
      throw std::bad_alloc();
    }
  }
  void* raw = std::malloc(sizeof(Header) + (size == 0 ? 1 : size));
  if (raw == nullptr) {
    if (nothrow) return nullptr;
    throw std::bad_alloc();
  }
  auto* header = static_cast<Header*>(raw);
  header->size = size;
  header->plugin = plugin ? 1 : 0;
  // Counts the size asked for, without the header, and Release takes off the same number.
  if (plugin) gLivePluginBytes.fetch_add(static_cast<long>(size));
  return header + 1;
}

void Release(void* block) {
  if (block == nullptr) return;
  // Steps back to the header in front of the block, so the block must come from Allocate.
  auto* header = static_cast<Header*>(block) - 1;
  if (header->plugin != 0) gLivePluginBytes.fetch_sub(static_cast<long>(header->size));
  std::free(header);
}

}  // namespace

bool FindPluginCode(const void* pluginSymbol) {
  gPluginSymbol = pluginSymbol;
  gPlugin = Code{};
  gStdlib = Code{};
  ::dl_iterate_phdr(VisitObject, nullptr);
  // backtrace loads its unwinder on first use; that must not happen inside operator new.
  void* frames[4];
  ::backtrace(frames, 4);
  return gPlugin.count > 0 && gStdlib.count > 0;
}

void ArmAllocationFailure(long failAt) {
  tCount = 0;
  tFailAt = failAt;
  gInjected.store(false);
  tArmed = true;
}

long DisarmAllocationFailure() {
  tArmed = false;
  // Stays readable after disarming, as only the next arming resets it.
  return tCount;
}

bool AllocationFailureInjected() { return gInjected.load(); }

long LivePluginBytes() { return gLivePluginBytes.load(); }

// The peers' threads are never counted here: only the arming thread is.
void ExcludeThisThreadFromHeapMeter() {}

}  // namespace tavonet::hardening

using tavonet::hardening::Allocate;
using tavonet::hardening::Release;

// Each form takes its own return address: it is the caller that decides what counts.
void* operator new(size_t size) { return Allocate(size, __builtin_return_address(0), false); }
void* operator new[](size_t size) { return Allocate(size, __builtin_return_address(0), false); }
void* operator new(size_t size, const std::nothrow_t&) noexcept {
  return Allocate(size, __builtin_return_address(0), true);
}
void* operator new[](size_t size, const std::nothrow_t&) noexcept {
  return Allocate(size, __builtin_return_address(0), true);
}
void operator delete(void* block) noexcept { Release(block); }
void operator delete[](void* block) noexcept { Release(block); }
// The size argument is not needed, as the header holds the size.
void operator delete(void* block, size_t) noexcept { Release(block); }
void operator delete[](void* block, size_t) noexcept { Release(block); }
void operator delete(void* block, const std::nothrow_t&) noexcept { Release(block); }
void operator delete[](void* block, const std::nothrow_t&) noexcept { Release(block); }
