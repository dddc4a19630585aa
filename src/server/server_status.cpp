// SPDX-License-Identifier: MIT
// ServerStatus filled from reply headers.
#include "server/server_status.h"

#include "base/decimal.h"
#include "protocol/burn_headers.h"

namespace tavonet::server {

namespace {

// atoi rules over a text (leading white space, a sign, the leading digits); refused when the
// value does not fit an int.
base::DecimalParse<int32_t> ReadInt(const std::string& text) {
  return base::ParseDecimal<int32_t>(text.data(), text.data() + text.size(),
                                     base::Blanks::kAnyWhiteSpace, base::Sign::kAllowed,
                                     base::Overflow::kRefuse);
}

// A numeric header text: nullopt when absent, empty or beyond int, else as DecimalValue.
std::optional<int> HeaderInt(const std::optional<std::string>& text) {
  if (!text || text->empty()) return std::nullopt;
  const base::DecimalParse<int32_t> number = ReadInt(*text);
  if (!number.ok && number.next != text->data()) return std::nullopt;  // digits beyond int
  return number.value;  // 0 without digits
}

// A number that counts as present whenever its field came: 0 when it does not read as one.
std::optional<int> PresentInt(const std::optional<std::string>& text) {
  if (!text) return std::nullopt;
  return DecimalValue(*text);
}

}  // namespace

bool ServerStatus::TestFlag(int bit) const {
  return flags_ && bit >= 0 && bit <= 63 && (*flags_ & (uint64_t{1} << bit)) != 0;
}

void ServerStatus::UpdateFromReply(const protocol::BurnHeaders* headers) {
  if (headers == nullptr) return;
  using protocol::BurnHeaders;
  location_ = headers->ServerLocation();
  description_ = headers->ServerDescription();
  version_ = headers->ServerVersion();
  // The numbers are read from their texts here: a value beyond int counts as absent rather
  // than being clamped into a flag word that claims every capability.
  burnRight_ = HeaderInt(headers->Find(BurnHeaders::kBurnRight));
  jobStatus_ = HeaderInt(headers->Find(BurnHeaders::kJobStatus));
  // Sign extension: a negative status fills the high word with ones.
  flags_.reset();
  if (const std::optional<std::string>& text = headers->Find(BurnHeaders::kServerStatus)) {
    const std::optional<int> status = HeaderInt(text);
    flags_ = status ? static_cast<uint64_t>(static_cast<int64_t>(*status)) : 0;
  }
  recorderSpeed_ = PresentInt(headers->RecorderSpeed());
  freeDiskSpace_ = PresentInt(headers->FreeDiskSpace());
}

int DecimalValue(const std::string& text) { return ReadInt(text).value; }

}  // namespace tavonet::server
