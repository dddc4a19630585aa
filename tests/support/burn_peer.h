// SPDX-License-Identifier: MIT
// Helpers for tests that drive a RemoteServer against a ScriptedHttpPeer: the replies of a
// burn server that grants everything (burn_script.h), and a server object opened on the peer.
#ifndef TAVONET_TESTS_SUPPORT_BURN_PEER_H
#define TAVONET_TESTS_SUPPORT_BURN_PEER_H

#include <memory>
#include <string>

#include "base/server_info.h"
#include "burn_script.h"
#include "scripted_http_peer.h"
#include "server/remote_server.h"

namespace tavonet::testing {

inline std::unique_ptr<server::RemoteServerImpl> OpenOn(int port, int timeoutSeconds = 2,
                                                        const std::string& address = "127.0.0.1") {
  base::ServerInfoImpl descriptor("burner", address, port, false, 7);
  return std::make_unique<server::RemoteServerImpl>(descriptor, timeoutSeconds);
}

}  // namespace tavonet::testing

#endif  // TAVONET_TESTS_SUPPORT_BURN_PEER_H
