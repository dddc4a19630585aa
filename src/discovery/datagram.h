// SPDX-License-Identifier: MIT
// The discovery datagrams without sockets: the request bytes, the filter that turns a server's
// reply into an entry text, and the split of an entry text into the parts of a descriptor.
#ifndef TAVONET_DISCOVERY_DATAGRAM_H
#define TAVONET_DISCOVERY_DATAGRAM_H

#include <cstddef>
#include <cstdint>
#include <string>

namespace tavonet::discovery {

// The UDP port servers listen on for requests.
constexpr uint16_t kDiscoveryPort = 5000;
// The request text; the datagram carries it with its terminating NUL (kRequestSize bytes).
constexpr char kRequestText[] = "TavoNet_Server_Req";
constexpr size_t kRequestSize = sizeof kRequestText;  // 19
// What every reply starts with, compared without regard to ASCII case.
constexpr char kReplyPrefix[] = "TavoNetServer";
constexpr size_t kReplyPrefixLength = sizeof kReplyPrefix - 1;  // 13
// The most bytes of one datagram that are read.
constexpr size_t kDatagramBufferSize = 1024;

// The 19 request bytes, NUL included.
const char* RequestBytes();

// Turns one received datagram into an entry: the sender's dotted address followed by the reply
// text after the prefix. The text ends at the first NUL or after `length` bytes; nothing past
// data + length is read (data may be null when length is 0). Dropped (false, entry unchanged):
// an empty text or one not starting with the prefix; a ":" whose port (atoi rules) is outside
// 1..65535; a text after the prefix that does not start with ":", "#" or "$" or holds a byte
// outside printable ASCII (so the address part of an entry is always the sender's address).
bool EntryFromReply(const char* data, size_t length, const std::string& senderAddress,
                    std::string& entry);

// The parts of a discovery entry as the root interface reads them.
struct EntryParts {
  std::string address;
  int port = 80;       // after the first ":" of what remains once "$" and "#" are cut away
  int number = 1;      // after the first "#" of what remains once "$" is cut away
  int flagValue = 1;   // after the first "$"; the descriptor's flag is flagValue == 1
};

// Cuts at the first "$" (flag value), then at the first "#" (number), then splits at the first
// ":" (address and port); every number is read by atoi rules (leading blanks, sign, digits;
// 0 when none; saturated instead of overflowing). Any text gives a result.
EntryParts SplitEntry(const std::string& entry);

}  // namespace tavonet::discovery

#endif  // TAVONET_DISCOVERY_DATAGRAM_H
