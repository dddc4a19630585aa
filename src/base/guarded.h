// SPDX-License-Identifier: MIT
// Guarded: the one place where exceptions stop before they could cross the host boundary.
#ifndef TAVONET_BASE_GUARDED_H
#define TAVONET_BASE_GUARDED_H

#include <utility>

namespace tavonet::base {

// Runs fn and returns its result; any exception (in practice only std::bad_alloc) yields
// fallback instead. Every export and interface operation runs its body through it.
template <class Result, class Fn>
Result Guarded(Result fallback, Fn&& fn) noexcept {
  try {
    return std::forward<Fn>(fn)();
  } catch (...) {
    return fallback;
  }
}

// The same for operations without a result.
template <class Fn>
void GuardedVoid(Fn&& fn) noexcept {
  try {
    std::forward<Fn>(fn)();
  } catch (...) {
  }
}

}  // namespace tavonet::base

#endif  // TAVONET_BASE_GUARDED_H
