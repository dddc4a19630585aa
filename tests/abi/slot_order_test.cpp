// SPDX-License-Identifier: MIT
// The public interfaces' slot order and signatures, against a table written by hand (not taken
// from the header). Itanium C++ ABI (GCC, Clang on Linux): a pointer to a virtual member holds
// 1 + the slot's byte offset in the vtable, and the virtual destructor takes slots 0 and 1.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <type_traits>

#include <gtest/gtest.h>

#include "tavonet/tavonet.h"

namespace {

using namespace tavonet;

// What a raw member pointer decodes to. The index is -1 for a non-virtual member, and
// thisAdjustment is the byte offset the call would add to the object pointer.
struct SlotOf {
  bool isVirtual;
  std::ptrdiff_t index;
  std::ptrdiff_t thisAdjustment;
};

// Reads the slot without making a call or needing an object. C++ has no cast from a member pointer
// to an integer, so the two words are copied out bytewise; the static_assert stops the build if
// the pointer has any other size, which the copy would misread.
template <class Member>
SlotOf Slot(Member member) {
  std::ptrdiff_t raw[2];
  static_assert(sizeof member == sizeof raw, "Itanium member pointers are two words");
  std::memcpy(raw, &member, sizeof raw);
  // Slot offsets are multiples of the pointer size, so the 1 added to them makes the first word
  // odd. That low bit is what marks a virtual member here.
  const bool isVirtual = (raw[0] & 1) != 0;
  // With 8-byte pointers a first word of 17 gives (17 - 1) / 8 = 2, the first slot behind the two
  // destructor slots. The -1 of a non-virtual member can't equal an expected index, since the
  // smallest in the table is 2.
  return {isVirtual, isVirtual ? (raw[0] - 1) / static_cast<std::ptrdiff_t>(sizeof(void*)) : -1,
          raw[1]};
}

// One line of the table: the printed name, the slot the compiler assigned and the slot written by
// hand.
struct Row {
  const char* name;
  SlotOf slot;
  std::ptrdiff_t expected;
};

// The declared type of each member pointer spells the signature, so a changed parameter or
// result type fails to compile.
template <class Class, class Signature>
using MemberOf = Signature Class::*;

// The static_cast picks the member with exactly this signature. It also turns a pointer to a
// member inherited from DataSink into a LabelSink one, so the same macro serves inherited methods.
#define TAVONET_ROW(Class, Method, expected, ...)                                  \
  Row {                                                                            \
    #Class "::" #Method, Slot(static_cast<MemberOf<Class, __VA_ARGS__>>(&Class::Method)), \
        expected                                                                   \
  }

// A compiled host calls these methods by slot number, so moving, inserting or removing one in the
// header would make it call the wrong function. Such a change shifts the indexes that follow and
// fails here.
TEST(AbiSlotOrder, EveryInterfaceOperationSitsInItsSlot) {
  // Within each interface the numbers start at 2 and follow declaration order. A method appended
  // at the end leaves the existing rows passing, so it needs a row of its own to be covered.
  const Row rows[] = {
      TAVONET_ROW(WideText, GetText, 2, const char16_t*() const),
      TAVONET_ROW(WideText, GetLength, 3, int() const),

      TAVONET_ROW(ServerInfo, GetName, 2, WideText*() const),
      TAVONET_ROW(ServerInfo, GetAddress, 3, WideText*() const),
      TAVONET_ROW(ServerInfo, GetPort, 4, int() const),
      TAVONET_ROW(ServerInfo, GetNumber, 5, int() const),
      TAVONET_ROW(ServerInfo, GetFlag, 6, bool() const),

      TAVONET_ROW(ServerInfoList, GetCount, 2, int() const),
      TAVONET_ROW(ServerInfoList, GetItem, 3, ServerInfo*(int) const),

      TAVONET_ROW(ServerProperties, GetString, 2, int(const char*, WideText**)),
      TAVONET_ROW(ServerProperties, GetInt, 3, int(const char*, int*)),
      TAVONET_ROW(ServerProperties, GetDouble, 4, int(const char*, double*)),
      TAVONET_ROW(ServerProperties, SetString, 5, int(const char*, const WideText*)),
      TAVONET_ROW(ServerProperties, SetInt, 6, int(const char*, int)),
      TAVONET_ROW(ServerProperties, SetDouble, 7, int(const char*, double)),
      TAVONET_ROW(ServerProperties, SetInt64, 8, int(const char*, uint32_t, uint32_t)),

      TAVONET_ROW(DataSink, WriteData, 2, int(const void*, int)),
      TAVONET_ROW(DataSink, EndData, 3, int()),
      TAVONET_ROW(DataSink, Abort, 4, void()),
      TAVONET_ROW(DataSink, GetState, 5, int() const),
      TAVONET_ROW(DataSink, Connect, 6, int()),
      TAVONET_ROW(DataSink, CloseConnection, 7, int()),
      TAVONET_ROW(DataSink, SendJobRequest, 8, bool(int, const char*)),
      TAVONET_ROW(DataSink, ReadReply, 9, bool()),
      TAVONET_ROW(DataSink, FinishUpload, 10, bool()),
      TAVONET_ROW(DataSink, OpenUpload, 11, bool(int)),

      // A label sink is a data sink with one slot appended.
      TAVONET_ROW(LabelSink, CheckLabelReply, 12, int()),
      TAVONET_ROW(LabelSink, WriteData, 2, int(const void*, int)),
      TAVONET_ROW(LabelSink, OpenUpload, 11, bool(int)),

      TAVONET_ROW(RemoteServer, Login, 2, int(const char16_t*, const char16_t*)),
      TAVONET_ROW(RemoteServer, ClearCredentials, 3, void()),
      TAVONET_ROW(RemoteServer, GetProperties, 4, ServerProperties*()),
      TAVONET_ROW(RemoteServer, CreateDataSink, 5, DataSink*(int)),
      TAVONET_ROW(RemoteServer, GetRequestUrl, 6, const char*() const),
      TAVONET_ROW(RemoteServer, BuildUploadUrl, 7, bool(const char*, const char*)),
      TAVONET_ROW(RemoteServer, SendGet, 8, bool(const char*, const char*, bool)),
      TAVONET_ROW(RemoteServer, QueryJobStatus, 9, int()),
      TAVONET_ROW(RemoteServer, BuildUserUrl, 10, bool()),
      TAVONET_ROW(RemoteServer, BuildJobStatusUrl, 11, bool(int*)),
      TAVONET_ROW(RemoteServer, BuildServerStatusUrl, 12, bool()),
      TAVONET_ROW(RemoteServer, GetLastError, 13, uint32_t() const),
      TAVONET_ROW(RemoteServer, GetLastReplyStatus, 14, int(const char**) const),
      TAVONET_ROW(RemoteServer, CreateLabelSinkFor, 15, LabelSink*(int)),

      TAVONET_ROW(ClientInterface, GetServerList, 2, ServerInfoList*()),
      TAVONET_ROW(ClientInterface, OpenServer, 3, int(int32_t, const ServerInfo*, RemoteServer**)),
      TAVONET_ROW(ClientInterface, DiscoveryRequestSent, 4, bool()),
      TAVONET_ROW(ClientInterface, GetLastOpenError, 5, uint32_t() const),
  };
  // The checks are EXPECTs, so one run reports every row that moved and not just the first.
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    // Checked apart from the index so that a method that lost its virtual is told from one that
    // moved: the former fails both checks, with index -1.
    EXPECT_TRUE(row.slot.isVirtual);
    EXPECT_EQ(row.expected, row.slot.index);
    // Zero means the method is reached at the object's own address. With a second base class in
    // front, a slot could keep its index and still need a shifted pointer.
    EXPECT_EQ(0, row.slot.thisAdjustment);
  }
}

// Each interface is one vtable pointer and nothing else, deletable through its destructor.
template <class Interface>
constexpr bool IsBareInterface() {
  // The size check leaves room for the vtable pointer alone: on a 64-bit system a single int
  // member would raise it from 8 to 16 bytes. The virtual destructor lets a host that holds just
  // the interface pointer delete the object and still run the implementation's destructor.
  return std::is_abstract_v<Interface> && std::has_virtual_destructor_v<Interface> &&
         std::is_polymorphic_v<Interface> && sizeof(Interface) == sizeof(void*);
}
// These run at compile time, so a broken interface stops the build before a test can start.
static_assert(IsBareInterface<WideText>());
static_assert(IsBareInterface<ServerInfo>());
static_assert(IsBareInterface<ServerInfoList>());
static_assert(IsBareInterface<ServerProperties>());
static_assert(IsBareInterface<DataSink>());
// A derived interface still has to be one pointer wide, which holds as long as it shares the
// vtable pointer of its base.
static_assert(IsBareInterface<LabelSink>());
// The inheritance is what puts CheckLabelReply in slot 12, right behind DataSink's operations in
// slots 2 to 11, and what lets a LabelSink be used through a DataSink pointer.
static_assert(std::is_base_of_v<DataSink, LabelSink>);
static_assert(IsBareInterface<RemoteServer>());
static_assert(IsBareInterface<ClientInterface>());
// Text crosses the boundary in 16-bit units.
static_assert(sizeof(char16_t) == 2);

}  // namespace
