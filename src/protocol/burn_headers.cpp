// The header-name table of BurnHeaders and how it reads a reply's fields.
#include "protocol/burn_headers.h"

#include <cstring>
#include <string_view>

#include "base/decimal.h"

namespace tavonet::protocol {
namespace {

using F = BurnHeaders;

struct NameRow {
  std::string_view name;  // matched without regard to case, colon included
  BurnHeaders::Field field;
  BurnHeaders::Flag flag;
};

// Tried in this order; the first match wins (so "accept:" never takes "accept-charset:").
constexpr NameRow kNames[] = {
    {"allow:", F::kAllow, F::kNoFlag},
    {"authorization:", F::kAuthorization, F::kNoFlag},
    {"accept:", F::kAccept, F::kNoFlag},
    {"accept-charset:", F::kAcceptCharset, F::kNoFlag},
    {"accept-encoding:", F::kAcceptEncoding, F::kNoFlag},
    {"accept-language:", F::kAcceptLanguage, F::kNoFlag},
    {"accept-ranges:", F::kAcceptRanges, F::kNoFlag},
    {"burn-right:", F::kBurnRight, F::kNoFlag},
    {"cache-control:", F::kCacheControl, F::kNoFlag},
    {"connection:", F::kConnection, F::kNoFlag},
    {"content-encoding:", F::kContentEncoding, F::kNoFlag},
    {"Content-md5:", F::kContentMd5, F::kNoFlag},
    {"content-range:", F::kContentRange, F::kNoFlag},
    {"content-type:", F::kContentType, F::kNoFlag},
    {"content-language:", F::kContentLanguage, F::kNoFlag},
    {"content-length:", F::kContentLength, F::kNoFlag},
    {"content-location:", F::kContentLocation, F::kNoFlag},
    {"copies:", F::kCopies, F::kNoFlag},
    {"date:", F::kDate, F::kNoFlag},
    {"etag:", F::kEtag, F::kNoFlag},
    {"expect:", F::kExpect, F::kNoFlag},
    {"expires:", F::kExpires, F::kNoFlag},
    {"from:", F::kFrom, F::kNoFlag},
    {"host:", F::kHost, F::kNoFlag},
    {"if-match:", F::kIfMatch, F::kNoFlag},
    {"if-modified-since:", F::kIfModifiedSince, F::kNoFlag},
    {"if-none-match:", F::kIfNoneMatch, F::kNoFlag},
    {"if-range:", F::kIfRange, F::kNoFlag},
    {"if-unmodified-since:", F::kIfUnmodifiedSince, F::kNoFlag},
    {"JobStatus:", F::kJobStatus, F::kNoFlag},
    {"JobID:", F::kJobId, F::kNoFlag},
    {"last-modified:", F::kLastModified, F::kNoFlag},
    {"label-reply:", F::kLabelReply, F::kNoFlag},
    {"location:", F::kLocation, F::kNoFlag},
    {"Length:", F::kLength, F::kNoFlag},
    {"methods:", F::kMethods, F::kNoFlag},
    {"max-forwards:", F::kMaxForwards, F::kNoFlag},
    {"tn_ext_appr_img_size:", F::kApproxImageSize, F::kNoFlag},
    {"tn_ext_burn_setting:", F::kBurnSetting, F::kNoFlag},
    {"tn_ext_job_id:", F::kJobId, F::kNoFlag},
    {"tn_ext_job_status:", F::kJobStatus, F::kHasJobStatus},
    {"tn_ext_server_status:", F::kServerStatus, F::kHasServerStatus},
    {"tn_ext_srv_version:", F::kServerVersion, F::kHasServerVersion},
    {"tn_ext_recorder_speed:", F::kRecorderSpeed, F::kHasRecorderSpeed},
    {"tn_ext_free_disk_space:", F::kFreeDiskSpace, F::kHasFreeDiskSpace},
    {"tn_ext_burn_right:", F::kBurnRight, F::kHasBurnRight},
    {"tn_ext_label_reply:", F::kLabelReply, F::kNoFlag},
    {"tn_ext_length:", F::kLength, F::kNoFlag},
    {"tn_ext_offset:", F::kOffset, F::kNoFlag},
    {"tn_ext_srv_location:", F::kServerLocation, F::kHasServerLocation},
    {"tn_ext_srv_description:", F::kServerDescription, F::kHasServerDescription},
    {"OffSet:", F::kOffset, F::kNoFlag},
    {"pragma:", F::kPragma, F::kNoFlag},
    {"proxy-authenticate:", F::kProxyAuthenticate, F::kNoFlag},
    {"proxy-authorization:", F::kProxyAuthorization, F::kNoFlag},
    {"range:", F::kRange, F::kNoFlag},
    {"referer:", F::kReferer, F::kNoFlag},
    {"retry-after:", F::kRetryAfter, F::kNoFlag},
    {"server:", F::kServer, F::kNoFlag},
    {"te:", F::kTe, F::kNoFlag},
    {"transfer-encoding:", F::kTransferEncoding, F::kNoFlag},
    {"trailer:", F::kTrailer, F::kNoFlag},
    {"user-agent:", F::kUserAgent, F::kNoFlag},
    {"upgrade:", F::kUpgrade, F::kNoFlag},
    {"via:", F::kVia, F::kNoFlag},
    {"vary:", F::kVary, F::kNoFlag},
    {"www-authenticate:", F::kWwwAuthenticate, F::kNoFlag},
    {"warning:", F::kWarning, F::kNoFlag},
};

// The row of a field name (without its colon), or null for a name the table does not hold.
const NameRow* RowOf(std::string_view name) {
  for (const NameRow& row : kNames) {
    const std::string_view rowName = row.name.substr(0, row.name.size() - 1);
    if (http::SameName(rowName, name)) return &row;
  }
  return nullptr;
}

// A header number: blanks (space, tab) and a sign allowed, saturated to int32, 0 without digits.
int32_t HeaderNumber(const std::string& text) {
  return base::ParseDecimal<int32_t>(text.data(), text.data() + text.size(),
                                     base::Blanks::kSpaceAndTab, base::Sign::kAllowed,
                                     base::Overflow::kSaturate)
      .value;
}

}  // namespace

int BurnHeaders::IntOf(Field field) const {
  const std::string& text = fields_[field];
  if (text.empty()) return -1;
  return HeaderNumber(text);
}

void BurnHeaders::Store(std::string_view value, Field field) {
  if (value.empty()) return;  // an empty value leaves the field unchanged
  if (value == "<not set>") {
    fields_[field].clear();
  } else {
    fields_[field].assign(value.data(), value.size());
  }
}

void BurnHeaders::Read(const http::HeaderFields& fields) {
  bool challengeSeen = false;
  for (const http::HeaderField& field : fields.All()) {
    const NameRow* row = RowOf(field.name);
    if (row == nullptr) continue;
    if (row->field == kWwwAuthenticate && challengeSeen) {
      // Every challenge of the reply is kept, as one comma-separated list (RFC 7230 3.2.2),
      // so that the Digest one is found wherever it stands.
      std::string earlier = std::move(fields_[kWwwAuthenticate]);
      fields_[kWwwAuthenticate].clear();
      Store(field.value, row->field);
      std::string& all = fields_[kWwwAuthenticate];
      all = all.empty() ? std::move(earlier) : earlier + ", " + all;
    } else {
      Store(field.value, row->field);
    }
    if (row->field == kWwwAuthenticate) challengeSeen = !fields_[kWwwAuthenticate].empty();
    if (row->flag != kNoFlag) flags_[row->flag] = true;
  }
  hasLength_ = !fields_[kLength].empty();
  length_ = hasLength_ ? DecimalPrefix(fields_[kLength]) : 0;
  hasOffset_ = !fields_[kOffset].empty();
  offset_ = hasOffset_ ? DecimalPrefix(fields_[kOffset]) : 0;
}

bool BurnHeaders::ParseHeaderBlock(const char* begin, const char* end) {
  http::HeaderFields fields;
  if (!fields.Parse(begin, end)) return false;
  Read(fields);
  return true;
}

void BurnHeaders::Reset() {
  hasOffset_ = false;
  hasLength_ = false;
  for (std::string& field : fields_) field.clear();
  for (bool& flag : flags_) flag = false;
}

}  // namespace tavonet::protocol
