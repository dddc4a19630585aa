// SPDX-License-Identifier: MIT
// HeapMeter: counts the bytes that operator new holds in this test process (the library's
// strings, blocks and buffers), so a test can show that memory does not follow a peer's claims.
#ifndef TAVONET_TESTS_HARDENING_HEAP_METER_H
#define TAVONET_TESTS_HARDENING_HEAP_METER_H

#include <cstddef>

namespace tavonet::hardening {

// Bytes now held through operator new by threads that are metered (all but excluded ones).
size_t LiveHeapBytes();
// The highest LiveHeapBytes since the last ResetHeapPeak.
size_t PeakHeapBytes();
// Sets the peak to the live figure.
void ResetHeapPeak();
// Leaves the calling thread's allocations out of the figures (the peer's own buffers).
void ExcludeThisThreadFromHeapMeter();

}  // namespace tavonet::hardening

#endif  // TAVONET_TESTS_HARDENING_HEAP_METER_H
