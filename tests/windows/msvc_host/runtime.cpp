// SPDX-License-Identifier: MIT
// The little of a C++ runtime that the Microsoft-ABI host object needs, since it is linked without
// Microsoft's: allocation over the C heap, the pure-call trap and the floating-point marker.
#include <stddef.h>

extern "C" {
void* malloc(size_t size);
void free(void* memory);
int printf(const char* format, ...);
void exit(int status);

// Referenced by every object that uses floating point.
int _fltused = 0;

// What a vtable slot of an abstract class holds; a call means a broken object.
int _purecall() {
  printf("msvc_host: FAILED: a pure virtual slot was called\n");
  exit(1);
  return 0;
}
}

void* operator new(size_t size) {
  void* memory = malloc(size != 0 ? size : 1);
  if (memory == nullptr) {
    printf("msvc_host: FAILED: out of memory\n");
    exit(1);
  }
  return memory;
}
void operator delete(void* memory) noexcept { free(memory); }
void operator delete(void* memory, size_t) noexcept { free(memory); }
