// Discovery request bytes, reply filter and entry split.
#include "discovery/datagram.h"

#include <climits>
#include <cstring>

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

int ParseLeadingIntOf(const std::string& text, size_t from) {
  if (from >= text.size()) return 0;
  return ParseLeadingInt(text.data() + from, text.size() - from);
}

}  // namespace

const char* RequestBytes() { return kRequestText; }

int ParseLeadingInt(const char* text, size_t length) {
  if (text == nullptr) return 0;
  size_t i = 0;
  while (i < length && (text[i] == ' ' || (text[i] >= '\t' && text[i] <= '\r'))) ++i;
  bool negative = false;
  if (i < length && (text[i] == '+' || text[i] == '-')) {
    negative = text[i] == '-';
    ++i;
  }
  long long value = 0;
  for (; i < length && text[i] >= '0' && text[i] <= '9'; ++i) {
    value = value * 10 + (text[i] - '0');
    if (value > static_cast<long long>(INT_MAX) + 1) {
      value = static_cast<long long>(INT_MAX) + 1;  // saturate; keep eating digits
    }
  }
  if (negative) return value > INT_MAX ? INT_MIN : static_cast<int>(-value);
  return value > INT_MAX ? INT_MAX : static_cast<int>(value);
}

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
    const int port = ParseLeadingIntOf(rest, colon + 1);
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
    parts.flagValue = ParseLeadingIntOf(work, dollar + 1);
    work.erase(dollar);
  }
  const size_t hash = work.find('#');
  if (hash != std::string::npos) {
    parts.number = ParseLeadingIntOf(work, hash + 1);
    work.erase(hash);
  }
  const size_t colon = work.find(':');
  if (colon != std::string::npos) {
    parts.port = ParseLeadingIntOf(work, colon + 1);
    work.erase(colon);
  }
  parts.address = std::move(work);
  return parts;
}

}  // namespace tavonet::discovery
