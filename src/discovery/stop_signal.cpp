// SPDX-License-Identifier: MIT
// StopSignal over ACE_Pipe (a socket pair on POSIX, a loopback TCP pair on Windows, so select
// sees it beside a datagram socket on both).
#include "discovery/stop_signal.h"

namespace tavonet::discovery {

StopSignal::StopSignal() { pipeOpen_ = pipe_.open() == 0; }

StopSignal::~StopSignal() {
  if (pipeOpen_) pipe_.close();
}

void StopSignal::Raise() {
  raised_ = true;
  // One byte is enough: it stays unread, so the handle stays readable.
  if (pipeOpen_ && !written_.exchange(true)) {
    const char byte = 1;
    pipe_.send(&byte, 1);
  }
}

}  // namespace tavonet::discovery
