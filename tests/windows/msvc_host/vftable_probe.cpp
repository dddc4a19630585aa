// SPDX-License-Identifier: MIT
// Makes clang lay out the vtable of every interface of the public header in Microsoft's C++ ABI
// (compile_vftables.sh dumps them with -fdump-vtable-layouts): deleting through each interface
// needs its slot 0, and with it the whole table.
#include "tavonet/tavonet.h"

#if !defined(_MSC_VER) || TAVONET_GCC_WINDOWS_LAYOUT
#error "the layout dump must see the header's _MSC_VER branch"
#endif

void DeleteEach(tavonet::WideText* a, tavonet::ServerInfo* b, tavonet::ServerInfoList* c,
                tavonet::ServerProperties* d, tavonet::DataSink* e, tavonet::LabelSink* f,
                tavonet::RemoteServer* g, tavonet::ClientInterface* h) {
  delete a;
  delete b;
  delete c;
  delete d;
  delete e;
  delete f;
  delete g;
  delete h;
}
