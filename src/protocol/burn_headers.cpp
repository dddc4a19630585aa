// SPDX-License-Identifier: MIT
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
};

// Tried in this order; the first match wins (so "accept:" never takes "accept-charset:").
constexpr NameRow kNames[] = {
    {"allow:", F::kAllow},
    {"authorization:", F::kAuthorization},
    {"accept:", F::kAccept},
    {"accept-charset:", F::kAcceptCharset},
    {"accept-encoding:", F::kAcceptEncoding},
    {"accept-language:", F::kAcceptLanguage},
    {"accept-ranges:", F::kAcceptRanges},
    {"burn-right:", F::kBurnRight},
    {"cache-control:", F::kCacheControl},
    {"connection:", F::kConnection},
    {"content-encoding:", F::kContentEncoding},
    {"Content-md5:", F::kContentMd5},
    {"content-range:", F::kContentRange},
    {"content-type:", F::kContentType},
    {"content-language:", F::kContentLanguage},
    {"content-length:", F::kContentLength},
    {"content-location:", F::kContentLocation},
    {"copies:", F::kCopies},
    {"date:", F::kDate},
    {"etag:", F::kEtag},
    {"expect:", F::kExpect},
    {"expires:", F::kExpires},
    {"from:", F::kFrom},
    {"host:", F::kHost},
    {"if-match:", F::kIfMatch},
    {"if-modified-since:", F::kIfModifiedSince},
    {"if-none-match:", F::kIfNoneMatch},
    {"if-range:", F::kIfRange},
    {"if-unmodified-since:", F::kIfUnmodifiedSince},
    {"JobStatus:", F::kJobStatus},
    {"JobID:", F::kJobId},
    {"last-modified:", F::kLastModified},
    {"label-reply:", F::kLabelReply},
    {"location:", F::kLocation},
    {"Length:", F::kLength},
    {"methods:", F::kMethods},
    {"max-forwards:", F::kMaxForwards},
    {"tn_ext_appr_img_size:", F::kApproxImageSize},
    {"tn_ext_burn_setting:", F::kBurnSetting},
    {"tn_ext_job_id:", F::kJobId},
    {"tn_ext_job_status:", F::kJobStatus},
    {"tn_ext_server_status:", F::kServerStatus},
    {"tn_ext_srv_version:", F::kServerVersion},
    {"tn_ext_recorder_speed:", F::kRecorderSpeed},
    {"tn_ext_free_disk_space:", F::kFreeDiskSpace},
    {"tn_ext_burn_right:", F::kBurnRight},
    {"tn_ext_label_reply:", F::kLabelReply},
    {"tn_ext_length:", F::kLength},
    {"tn_ext_offset:", F::kOffset},
    {"tn_ext_srv_location:", F::kServerLocation},
    {"tn_ext_srv_description:", F::kServerDescription},
    {"OffSet:", F::kOffset},
    {"pragma:", F::kPragma},
    {"proxy-authenticate:", F::kProxyAuthenticate},
    {"proxy-authorization:", F::kProxyAuthorization},
    {"range:", F::kRange},
    {"referer:", F::kReferer},
    {"retry-after:", F::kRetryAfter},
    {"server:", F::kServer},
    {"te:", F::kTe},
    {"transfer-encoding:", F::kTransferEncoding},
    {"trailer:", F::kTrailer},
    {"user-agent:", F::kUserAgent},
    {"upgrade:", F::kUpgrade},
    {"via:", F::kVia},
    {"vary:", F::kVary},
    {"www-authenticate:", F::kWwwAuthenticate},
    {"warning:", F::kWarning},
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

const std::string& BurnHeaders::Get(Field field) const {
  static const std::string kNone;
  return fields_[field] ? *fields_[field] : kNone;
}

std::optional<int> BurnHeaders::NumberOf(Field field) const {
  const std::optional<std::string>& text = fields_[field];
  if (!text || text->empty()) return std::nullopt;
  return HeaderNumber(*text);
}

std::optional<int64_t> BurnHeaders::WideNumberOf(Field field) const {
  const std::optional<std::string>& text = fields_[field];
  if (!text || text->empty()) return std::nullopt;
  return DecimalPrefix(*text);
}

void BurnHeaders::Store(std::string_view value, Field field) {
  std::optional<std::string>& stored = fields_[field];
  if (!stored) stored.emplace();
  if (value.empty()) return;  // an empty value leaves the text unchanged
  if (value == "<not set>") {
    stored->clear();
  } else {
    stored->assign(value.data(), value.size());
  }
}

void BurnHeaders::Read(const http::HeaderFields& fields) {
  for (const http::HeaderField& field : fields.All()) {
    const NameRow* row = RowOf(field.name);
    if (row == nullptr) continue;
    std::optional<std::string>& challenges = fields_[kWwwAuthenticate];
    if (row->field == kWwwAuthenticate && challenges && !challenges->empty() &&
        !field.value.empty()) {
      // Every challenge of the reply is kept, as one comma-separated list (RFC 7230 3.2.2),
      // so that the Digest one is found wherever it stands; a later "<not set>" adds nothing.
      if (field.value != "<not set>") {
        *challenges += ", ";
        challenges->append(field.value.data(), field.value.size());
      }
    } else {
      Store(field.value, row->field);
    }
  }
}

bool BurnHeaders::ParseHeaderBlock(const char* begin, const char* end) {
  http::HeaderFields fields;
  if (!fields.Parse(begin, end)) return false;
  Read(fields);
  return true;
}

void BurnHeaders::Reset() {
  for (std::optional<std::string>& field : fields_) field.reset();
}

}  // namespace tavonet::protocol
