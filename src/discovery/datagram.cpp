// SPDX-License-Identifier: MIT
// Discovery request bytes, reply filter and entry split.
#include "discovery/datagram.h"

#include <cstring>

#include "base/decimal.h"

namespace tavonet::discovery {
namespace {

char LowerAscii(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; }

bool StartsWithPrefix(const char* text, size_t length) {
  if (length < kReplyPrefixLength) return false;
  for (size_t i = 0; i < kReplyPrefixLength; ++i) {
    if (LowerAscii(text[i]) != LowerAscii(kReplyPrefix[i])) return false;
  }
  return true;
}

// The number that starts at text[from] (from <= size) by atoi rules: leading white space, a
// sign, the digits that follow; 0 without digits, saturated to int.
int PartNumber(const std::string& text, size_t from) {
  return base::ParseDecimal<int32_t>(text.data() + from, text.data() + text.size(),
                                     base::Blanks::kAnyWhiteSpace, base::Sign::kAllowed,
                                     base::Overflow::kSaturate)
      .value;
}

}  // namespace

const char* RequestBytes() { return kRequestText; }

bool EntryFromReply(const char* data, size_t length, const std::string& senderAddress,
                    std::string& entry) {
  if (data == nullptr || length == 0) return false;
  if (length > kDatagramBufferSize) length = kDatagramBufferSize;
  const void* nul = std::memchr(data, '\0', length);
  const size_t textLength = nul != nullptr ? static_cast<size_t>(static_cast<const char*>(nul) - data)
                                           : length;
  if (textLength == 0 || !StartsWithPrefix(data, textLength)) return false;

  const std::string rest(data + kReplyPrefixLength, textLength - kReplyPrefixLength);
  if (!rest.empty() && rest[0] != ':' && rest[0] != '#' && rest[0] != '$') return false;
  for (char c : rest) {
    if (c < 0x21 || c > 0x7E) return false;
  }
  const size_t colon = rest.find(':');
  if (colon != std::string::npos) {
    const int port = PartNumber(rest, colon + 1);
    if (port < 1 || port > 65535) return false;
  }
  entry = senderAddress + rest;
  return true;
}

EntryParts SplitEntry(const std::string& entry) {
  EntryParts parts;
  std::string work = entry;
  const size_t dollar = work.find('$');
  if (dollar != std::string::npos) {
    parts.flagValue = PartNumber(work, dollar + 1);
    work.erase(dollar);
  }
  const size_t hash = work.find('#');
  if (hash != std::string::npos) {
    parts.number = PartNumber(work, hash + 1);
    work.erase(hash);
  }
  const size_t colon = work.find(':');
  if (colon != std::string::npos) {
    parts.port = PartNumber(work, colon + 1);
    work.erase(colon);
  }
  parts.address = std::move(work);
  return parts;
}

}  // namespace tavonet::discovery
