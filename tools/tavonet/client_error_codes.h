// SPDX-License-Identifier: GPL-2.0-or-later
// The plug-in's client error codes (RemoteServer::GetLastError) that the tool acts on, each the
// code of a row of the library's error table (a test holds them against it).
#ifndef TAVONET_TOOLS_TAVONET_CLIENT_ERROR_CODES_H
#define TAVONET_TOOLS_TAVONET_CLIENT_ERROR_CODES_H

#include <cstdint>

namespace tavonet::tool {

// A login answered burn right 5 twice ("The server does not actually accept new burn
// request."): the server is busy. An upload the server refused before its end gives it too.
constexpr uint32_t kCodeBusy = 0x20600004;
// An upload the server answered with a Digest challenge: sending it again answers it.
constexpr uint32_t kCodeAuthenticationRequested = 0x20700007;
// A socket failure while sending: the body did not (all) go out.
constexpr uint32_t kCodeSendFailed = 0x10100002;
// The server's Digest challenge names an algorithm this client does not speak, or offers only
// qop auth-int: sending again cannot help.
constexpr uint32_t kCodeDigestAlgorithmUnsupported = 0x1020000F;
constexpr uint32_t kCodeDigestQopUnsupported = 0x10200010;

// The connection rows: unreachable, send, receive, lost, name lookup.
constexpr bool IsConnectionError(uint32_t code) { return (code & 0xFFFF0000u) == 0x10100000u; }

// A Digest challenge no upload can answer (an algorithm or qop this client does not speak): the
// server keeps nothing, and sending again would meet it again.
constexpr bool IsUnspokenDigest(uint32_t code) {
  return code == kCodeDigestAlgorithmUnsupported || code == kCodeDigestQopUnsupported;
}

}  // namespace tavonet::tool

#endif  // TAVONET_TOOLS_TAVONET_CLIENT_ERROR_CODES_H
