// SPDX-License-Identifier: MIT
// FailingAllocator: replaces the global allocation functions of a test host so that the Nth
// allocation made by the plug-in's own code fails. An allocation counts when its caller lies in
// the plug-in, or in the C++ standard library called from the plug-in; the host's own objects
// and ACE's internals are never counted. Only the thread that armed the allocator is counted.
#ifndef TAVONET_TESTS_HARDENING_FAILING_ALLOCATOR_H
#define TAVONET_TESTS_HARDENING_FAILING_ALLOCATOR_H

#include <cstddef>

namespace tavonet::hardening {

// Finds the plug-in's code (the loaded object holding pluginSymbol) and the standard library's.
// False when either cannot be found.
bool FindPluginCode(const void* pluginSymbol);

// Counts the plug-in's allocations on the calling thread from now on; the failAt-th fails
// (throws std::bad_alloc; the nothrow forms return null). failAt 0 fails none.
void ArmAllocationFailure(long failAt);
// Stops counting; the number of the plug-in's allocations since ArmAllocationFailure.
long DisarmAllocationFailure();
// True once the armed failure has been handed out.
bool AllocationFailureInjected();
// Bytes the plug-in allocated while armed that are still held.
long LivePluginBytes();

}  // namespace tavonet::hardening

#endif  // TAVONET_TESTS_HARDENING_FAILING_ALLOCATOR_H
