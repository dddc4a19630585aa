// SPDX-License-Identifier: MIT
// The thiscall call thunk in assembly, so that neither the call nor the stack check depends on
// how GCC compiles the caller.
#include "msvc_call.h"

#if !defined(__i386__) || !defined(_WIN32)
#error "msvc_call.cpp is for 32-bit Windows"
#endif

// uint32_t TavonetCallThiscall(const void* fn, const void* self, const uint32_t* words,
//                              uint32_t count, int32_t* stackLeft, uint32_t misalign)
// The stack pointer is first aligned down to 16 bytes and lowered by `misalign`, so the callee
// starts on a stack aligned only to 4 bytes, as code from Microsoft's compiler may leave it.
extern "C" uint32_t TavonetCallThiscall(const void* fn, const void* self, const uint32_t* words,
                                        uint32_t count, int32_t* stackLeft, uint32_t misalign);

asm(R"(
  .text
  .globl _TavonetCallThiscall
  .def _TavonetCallThiscall; .scl 2; .type 32; .endef
_TavonetCallThiscall:
  pushl %ebp
  movl %esp, %ebp
  pushl %ebx
  pushl %esi
  pushl %edi
  subl $4, %esp            # -16(%ebp): the stack pointer before the arguments
  movl %esp, %ebx          # restored after the call
  andl $-16, %esp
  subl 28(%ebp), %esp      # misalign
  movl %esp, -16(%ebp)
  movl 16(%ebp), %esi      # words
  movl 20(%ebp), %edi      # count
1:
  testl %edi, %edi
  jz 2f
  decl %edi
  pushl (%esi,%edi,4)      # last word first
  jmp 1b
2:
  movl 12(%ebp), %ecx      # this
  call *8(%ebp)
  movl -16(%ebp), %ecx
  subl %esp, %ecx          # bytes the callee left on the stack
  movl 24(%ebp), %edx
  movl %ecx, (%edx)
  movl %ebx, %esp
  addl $4, %esp
  popl %edi
  popl %esi
  popl %ebx
  popl %ebp
  ret
)");

namespace tavonet::wintest {

SlotResult CallWords(const void* fn, const void* self, const StackWords& words) {
  // Successive calls start on each of the four 4-byte offsets from a 16-byte boundary.
  static thread_local uint32_t next = 0;
  const uint32_t misalign = (next++ % 4u) * 4u;
  SlotResult result{};
  result.eax =
      TavonetCallThiscall(fn, self, words.data(), words.size(), &result.stackLeft, misalign);
  return result;
}

SlotResult CallSlotWords(const void* object, int slot, const StackWords& words) {
  return CallWords(SlotAddress(object, slot), object, words);
}

}  // namespace tavonet::wintest
