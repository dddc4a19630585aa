// SPDX-License-Identifier: MIT
// Calls interface slots the way a host built with Microsoft's compiler does (32-bit Windows): the
// object's vtable is read by slot index, the object goes in ECX, the arguments are pushed right to
// left as 32-bit words on a stack aligned only to 4 bytes, and the callee pops them (thiscall).
#ifndef TAVONET_TESTS_WINDOWS_MSVC_CALL_H
#define TAVONET_TESTS_WINDOWS_MSVC_CALL_H

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <type_traits>

namespace tavonet::wintest {

// What one call left behind.
struct SlotResult {
  uint32_t eax;        // the result register
  int32_t stackLeft;   // bytes of arguments the callee did not pop: 0 for a thiscall callee
  bool Bool() const { return (eax & 0xffu) != 0; }  // a bool result is AL only
  int Int() const { return static_cast<int>(eax); }
  template <class T>
  T* Pointer() const { return reinterpret_cast<T*>(static_cast<uintptr_t>(eax)); }
};

// The arguments of one call as stack words. A bool is pushed with garbage in its upper 24 bits,
// which Microsoft's compiler is free to leave there; a double takes two words.
class StackWords {
 public:
  static constexpr int kMax = 8;
  void Add(double value) {
    uint32_t words[2];
    std::memcpy(words, &value, sizeof words);
    Push(words[0]);
    Push(words[1]);
  }
  void Add(bool value) { Push(0xa5a5a500u | (value ? 1u : 0u)); }
  void Add(std::nullptr_t) { Push(0); }
  template <class T>
  void Add(T value) {
    static_assert(sizeof(T) <= 4 && (std::is_integral_v<T> || std::is_pointer_v<T>),
                  "one stack word");
    uint32_t word = 0;
    std::memcpy(&word, &value, sizeof value);
    Push(word);
  }
  const uint32_t* data() const { return words_; }
  uint32_t size() const { return count_; }

 private:
  void Push(uint32_t word) {
    if (count_ < kMax) words_[count_++] = word;
  }
  uint32_t words_[kMax] = {};
  uint32_t count_ = 0;
};

// The code address in slot `slot` of the object's vtable.
inline const void* SlotAddress(const void* object, int slot) {
  const void* const* vtable = *static_cast<const void* const* const*>(object);
  return vtable[slot];
}

// Calls fn with `self` in ECX and the words on a stack aligned only to 4 bytes (each call uses
// the next of the four offsets from a 16-byte boundary). A thiscall callee pops the words
// (stackLeft 0); a cdecl callee leaves them (stackLeft = 4 per word).
SlotResult CallWords(const void* fn, const void* self, const StackWords& words);

// Calls slot `slot` of `object` with the given words as a thiscall host would.
SlotResult CallSlotWords(const void* object, int slot, const StackWords& words);

// Calls a C function (an export) the same way, with ECX null.
template <class... Args>
SlotResult CallFunction(const void* fn, Args... args) {
  StackWords words;
  (words.Add(args), ...);
  return CallWords(fn, nullptr, words);
}

template <class... Args>
SlotResult CallSlot(const void* object, int slot, Args... args) {
  StackWords words;
  (words.Add(args), ...);
  return CallSlotWords(object, slot, words);
}

}  // namespace tavonet::wintest

#endif  // TAVONET_TESTS_WINDOWS_MSVC_CALL_H
