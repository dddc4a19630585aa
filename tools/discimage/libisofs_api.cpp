// SPDX-License-Identifier: GPL-2.0-or-later
// libisofs's start-up and end, once per process.
#include "libisofs_api.h"

#include <cstdlib>

namespace tavonet::discimage {
namespace {

struct Libisofs {
  Libisofs() {
    // bit0: leave the process's locale alone; names are UTF-8 whatever it is.
    ok = iso_init_with_flag(1) >= 0;
    char charset[] = "UTF-8";
    iso_set_local_charset(charset, 0);
    char never[] = "NEVER";
    char prefix[] = "tavonet";
    iso_set_msgs_severities(never, never, prefix);
  }
  ~Libisofs() {
    if (ok) iso_finish();
  }
  bool ok = false;
  std::mutex lock;
};

}  // namespace

std::mutex& LibisofsLock() {
  static Libisofs library;
  return library.lock;
}

void ReleaseBurnSource(struct burn_source* source) {
  if (source == nullptr || --source->refcount > 0) return;
  if (source->free_data != nullptr) source->free_data(source);
  std::free(source);
}

}  // namespace tavonet::discimage
