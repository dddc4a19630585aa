// SPDX-License-Identifier: MIT
// What differs between Windows and POSIX at the plug-in's edges: starting and stopping the
// socket layer, and releasing an object that may have been made by the host.
#ifndef TAVONET_BASE_PLATFORM_H
#define TAVONET_BASE_PLATFORM_H

#include <memory>

#include "tavonet/tavonet.h"

namespace tavonet::base {

// Starts the socket layer for one user (Windows: WSAStartup 2.2, counted by Winsock itself, so
// every call needs one StopSockets). POSIX: nothing to start. False when it could not start.
bool StartSockets();

// Ends one StartSockets (Windows: WSACleanup). The last one shuts Winsock down for the process.
void StopSockets();

// Deletes an interface object that the caller owns, whichever compiler built it: through slot 0
// (the scalar deleting destructor, flags 1) in the Windows layout, else through its virtual
// destructor. Null is ignored.
template <class Interface>
void ReleaseObject(Interface* object) {
  if (object == nullptr) return;
#if TAVONET_GCC_WINDOWS_LAYOUT
  object->ScalarDeletingDestructor(1u);
#else
  delete object;
#endif
}

// The library's own Impl behind an interface pointer, or null when `object` is anything else:
// another class, or an object the host made. Decided by the object's vtable pointer, not by RTTI,
// which an object built by another compiler does not carry in a form GCC can read. Impl is
// default-constructible and derives from Interface alone.
template <class Impl, class Interface>
Impl* OwnObjectOf(Interface* object) {
  if (object == nullptr) return nullptr;
  static const void* const kTable = [] {
    const Impl probe;
    return *reinterpret_cast<const void* const*>(static_cast<const Interface*>(&probe));
  }();
  return *reinterpret_cast<const void* const*>(object) == kTable ? static_cast<Impl*>(object)
                                                                 : nullptr;
}

// The deleter of unique pointers to objects that may come from the host.
struct ObjectReleaser {
  template <class Interface>
  void operator()(Interface* object) const {
    ReleaseObject(object);
  }
};
template <class Interface>
using HostPtr = std::unique_ptr<Interface, ObjectReleaser>;

}  // namespace tavonet::base

#endif  // TAVONET_BASE_PLATFORM_H
