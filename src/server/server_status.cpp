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

// A numeric header text: -1 when empty or when its value does not fit an int, else as
// DecimalValue.
int HeaderInt(const std::string& text) {
  if (text.empty()) return -1;
  const base::DecimalParse<int32_t> number = ReadInt(text);
  if (!number.ok && number.next != text.data()) return -1;  // digits beyond int
  return number.value;  // 0 without digits
}

}  // namespace

bool ServerStatus::TestFlag(int bit) const {
  return bit >= 0 && bit <= 63 && (flags_ & (uint64_t{1} << bit)) != 0;
}

void ServerStatus::UpdateFromReply(const protocol::BurnHeaders* headers) {
  if (headers == nullptr) return;
  hasServerStatus_ = headers->HasServerStatus();
  hasLocation_ = headers->HasServerLocation();
  hasDescription_ = headers->HasServerDescription();
  hasVersion_ = headers->HasServerVersion();
  hasRecorderSpeed_ = headers->HasRecorderSpeed();
  hasFreeDiskSpace_ = headers->HasFreeDiskSpace();
  hasJobStatus_ = headers->HasJobStatus();
  hasBurnRight_ = headers->HasBurnRight();

  description_ = headers->GetServerDescription();
  location_ = headers->GetServerLocation();

  // The numbers are read from their texts here: a value beyond int counts as absent rather
  // than being clamped into a flag word that claims every capability.
  const int burnRight = HeaderInt(headers->Get(protocol::BurnHeaders::kBurnRight));
  burnRight_ = burnRight == -1 ? kBurnRightAbsent : burnRight;

  // Sign extension: a negative status fills the high word with ones.
  const int serverStatus = HeaderInt(headers->Get(protocol::BurnHeaders::kServerStatus));
  flags_ = serverStatus == -1 ? 0 : static_cast<uint64_t>(static_cast<int64_t>(serverStatus));

  jobStatus_ = HeaderInt(headers->Get(protocol::BurnHeaders::kJobStatus));
  version_ = headers->GetServerVersion();
  recorderSpeed_ = DecimalValue(headers->GetRecorderSpeed());
  freeDiskSpace_ = DecimalValue(headers->GetFreeDiskSpace());
}

int DecimalValue(const std::string& text) { return ReadInt(text).value; }

}  // namespace tavonet::server
