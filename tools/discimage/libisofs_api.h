// SPDX-License-Identifier: GPL-2.0-or-later
// libisofs as this library uses it: its header with the types it needs first, the layout of a
// stream object (which the header spells out for C only), and the library's start-up and its
// one process-wide setting, "now", behind one lock.
#ifndef TAVONET_TOOLS_DISCIMAGE_LIBISOFS_API_H
#define TAVONET_TOOLS_DISCIMAGE_LIBISOFS_API_H

#include <sys/types.h>

#include <cstdint>
#include <mutex>

// The burn_source declaration comes from libisofs.h, not from a burning library.
#define LIBISOFS_WITHOUT_LIBBURN 1
#include <libisofs/libisofs.h>

// libisofs's stream object (struct iso_stream in libisofs.h, whose first member C++ cannot
// name): the class, the reference count libisofs keeps, the class's data.
struct iso_stream {
  IsoStreamIface* iface;
  int refcount;
  void* data;
};

namespace tavonet::discimage {

// libisofs's error codes are unsigned constants; its callbacks return them as int.
constexpr int IsoError(unsigned int code) { return static_cast<int>(code); }

// Starts libisofs once per process (names taken as UTF-8, no messages queued or printed) and
// returns the lock under which an image is laid out: libisofs reads its process-wide "now" then.
std::mutex& LibisofsLock();

// Drops one reference to a burn source libisofs handed out, freeing it with the last: its
// writer thread is told to stop and waited for.
void ReleaseBurnSource(struct burn_source* source);

}  // namespace tavonet::discimage

#endif  // TAVONET_TOOLS_DISCIMAGE_LIBISOFS_API_H
