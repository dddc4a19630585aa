// SPDX-License-Identifier: MIT
// Host-made objects with hand-written vtables of thiscall functions (no C++ classes involved, so
// nothing of GCC's layout leaks in), and a trap behind the last slot of each table.
#include "host_objects.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

// Builds objects that are called through hand-made function tables instead of C++ virtual
// functions. Each object starts with a pointer to its table, and a caller picks a function by slot
// index and passes the object as the first argument. Descriptor getters hand out new text objects,
// which the receiver gives back through slot 0. The functions add to one shared set of counters
// that a test can read afterwards.
#define TAVONET_HOST_THISCALL __attribute__((thiscall))

namespace tavonet::wintest {
namespace {

HostCounters g_counters;

// Taking only the object is enough for a slot of unknown signature, because control never returns
// to the caller.
[[noreturn]] void TAVONET_HOST_THISCALL Trap(void*) {
  std::fprintf(stderr, "a slot beyond the interface of a host object was called\n");
  // _Exit skips the normal stdio cleanup, so the message is flushed first.
  std::fflush(stderr);
  std::_Exit(3);
}

// WideText: 0 scalar deleting destructor, 1 GetText, 2 GetLength.
struct TextObject {
  // Must stay the first member, since callers read the table pointer at offset 0.
  const void* const* vtable;
  char16_t* text;
  int length;
};

void* TAVONET_HOST_THISCALL TextDestroy(TextObject* self, unsigned int flags) {
  // The characters go on both paths; bit 0 decides only whether the object's own memory goes too.
  // Flags 1 frees both, flags 0 leaves the object allocated with a dangling text pointer.
  std::free(self->text);
  if (flags & 1u) {
    ++g_counters.textsReleased;
    std::free(self);
  } else {
    ++g_counters.textsDestroyedOnly;
  }
  // After a full release this is only an address and must not be dereferenced.
  return self;
}
const char16_t* TAVONET_HOST_THISCALL TextGetText(const TextObject* self) { return self->text; }
int TAVONET_HOST_THISCALL TextGetLength(const TextObject* self) { return self->length; }

// The order is the slot number: 3 and 4 trap, and the table ends there.
const void* const kTextTable[] = {
    reinterpret_cast<const void*>(&TextDestroy), reinterpret_cast<const void*>(&TextGetText),
    reinterpret_cast<const void*>(&TextGetLength), reinterpret_cast<const void*>(&Trap),
    reinterpret_cast<const void*>(&Trap)};

}  // namespace

HostCounters& Counters() { return g_counters; }

tavonet::WideText* MakeHostText(const std::u16string& text) {
  auto* object = static_cast<TextObject*>(std::malloc(sizeof(TextObject)));
  object->vtable = kTextTable;
  object->length = static_cast<int>(text.size());
  // Pairs with the free calls in TextDestroy. The extra unit holds the terminator, which length
  // leaves out: "ab" has length 2 and takes 6 bytes.
  object->text = static_cast<char16_t*>(std::malloc((text.size() + 1) * sizeof(char16_t)));
  std::memcpy(object->text, text.c_str(), (text.size() + 1) * sizeof(char16_t));
  ++g_counters.textsMade;
  return reinterpret_cast<tavonet::WideText*>(object);
}

// ServerInfo: 0 scalar deleting destructor, 1 GetName, 2 GetAddress, 3 GetPort, 4 GetNumber,
// 5 GetFlag.
struct HostDescriptor::Object {
  const void* const* vtable;
  std::u16string address;
  int port;
};

namespace {

void* TAVONET_HOST_THISCALL InfoDestroy(void* self, unsigned int) {
  // The host owns its descriptor; the library must never release it.
  std::fprintf(stderr, "the library released a host descriptor\n");
  std::fflush(stderr);
  std::_Exit(3);
  return self;
}

}  // namespace

struct HostDescriptorSlots {
  static tavonet::WideText* TAVONET_HOST_THISCALL GetName(const HostDescriptor::Object* self) {
    ++g_counters.descriptorCalls;
    // Each call makes a separate text, so asking twice means two releases.
    return MakeHostText(u"host " + self->address);
  }
  static tavonet::WideText* TAVONET_HOST_THISCALL GetAddress(const HostDescriptor::Object* self) {
    ++g_counters.descriptorCalls;
    return MakeHostText(self->address);
  }
  static int TAVONET_HOST_THISCALL GetPort(const HostDescriptor::Object* self) {
    ++g_counters.descriptorCalls;
    return self->port;
  }
  static int TAVONET_HOST_THISCALL GetNumber(const HostDescriptor::Object*) {
    ++g_counters.descriptorCalls;
    return 1;
  }
  static bool TAVONET_HOST_THISCALL GetFlag(const HostDescriptor::Object*) {
    ++g_counters.descriptorCalls;
    return true;
  }
};

namespace {

const void* const kInfoTable[] = {
    reinterpret_cast<const void*>(&InfoDestroy),
    reinterpret_cast<const void*>(&HostDescriptorSlots::GetName),
    reinterpret_cast<const void*>(&HostDescriptorSlots::GetAddress),
    reinterpret_cast<const void*>(&HostDescriptorSlots::GetPort),
    reinterpret_cast<const void*>(&HostDescriptorSlots::GetNumber),
    reinterpret_cast<const void*>(&HostDescriptorSlots::GetFlag),
    reinterpret_cast<const void*>(&Trap),
    reinterpret_cast<const void*>(&Trap)};

}  // namespace

HostDescriptor::HostDescriptor(std::u16string address, int port)
    : object_(new Object{kInfoTable, std::move(address), port}) {}

// Deletes directly, because going through slot 0 would reach InfoDestroy and end the process.
HostDescriptor::~HostDescriptor() { delete object_; }

// The pointer is borrowed and dangles once this HostDescriptor is destroyed.
const tavonet::ServerInfo* HostDescriptor::get() const {
  return reinterpret_cast<const tavonet::ServerInfo*>(object_);
}

}  // namespace tavonet::wintest
