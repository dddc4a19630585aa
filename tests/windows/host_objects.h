// SPDX-License-Identifier: MIT
// Objects laid out as a host built with Microsoft's compiler makes them: a pointer to a table of
// thiscall functions, slot 0 the scalar deleting destructor. They are handed to TavoNET.dll as
// host descriptors and texts; each records how the library used it.
#ifndef TAVONET_TESTS_WINDOWS_HOST_OBJECTS_H
#define TAVONET_TESTS_WINDOWS_HOST_OBJECTS_H

#include <string>

namespace tavonet {
class ServerInfo;
class WideText;
}  // namespace tavonet

namespace tavonet::wintest {

// Calls that reached the host's objects.
struct HostCounters {
  int textsMade = 0;
  int textsReleased = 0;      // slot 0 with flags bit 0
  int textsDestroyedOnly = 0; // slot 0 without it
  int descriptorCalls = 0;
};
HostCounters& Counters();

// A host WideText (3 slots) holding a copy of `text`; owned by whoever receives it.
tavonet::WideText* MakeHostText(const std::u16string& text);

// A host ServerInfo (6 slots) naming address:port; GetName and GetAddress make host texts.
// Slots past the last one end the process with exit code 3, which fails the test loudly.
class HostDescriptor {
 public:
  HostDescriptor(std::u16string address, int port);
  ~HostDescriptor();
  HostDescriptor(const HostDescriptor&) = delete;
  HostDescriptor& operator=(const HostDescriptor&) = delete;
  const tavonet::ServerInfo* get() const;

  struct Object;  // the object the host hands out

 private:
  Object* object_;
};

}  // namespace tavonet::wintest

#endif  // TAVONET_TESTS_WINDOWS_HOST_OBJECTS_H
