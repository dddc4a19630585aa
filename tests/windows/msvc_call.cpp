// The thiscall call thunk in assembly, so that neither the call nor the stack check depends on
// how GCC compiles the caller.
#include "msvc_call.h"

#if !defined(__i386__) || !defined(_WIN32)
#error "msvc_call.cpp is for 32-bit Windows"
#endif

// uint32_t TavonetCallThiscall(const void* fn, const void* self, const uint32_t* words,
//                              uint32_t count, int32_t* stackLeft)
extern "C" uint32_t TavonetCallThiscall(const void* fn, const void* self, const uint32_t* words,
                                        uint32_t count, int32_t* stackLeft);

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
  movl %esp, %ebx          # the stack pointer the callee must restore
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
  movl %ebx, %ecx
  subl %esp, %ecx          # bytes the callee left on the stack
  movl 24(%ebp), %edx
  movl %ecx, (%edx)
  movl %ebx, %esp
  popl %edi
  popl %esi
  popl %ebx
  popl %ebp
  ret
)");

namespace tavonet::wintest {

SlotResult CallSlotWords(const void* object, int slot, const StackWords& words) {
  SlotResult result{};
  result.eax = TavonetCallThiscall(SlotAddress(object, slot), object, words.data(), words.size(),
                                   &result.stackLeft);
  return result;
}

}  // namespace tavonet::wintest
