// BurnHeaders: what a burn server's reply says in its headers (job id, job status, burn right,
// server status and texts, label reply, offset and length, and the standard fields by name),
// read from the name/value pairs the HTTP layer hands up, through one header-name table.
#ifndef TAVONET_PROTOCOL_BURN_HEADERS_H
#define TAVONET_PROTOCOL_BURN_HEADERS_H

#include <cstddef>
#include <cstdint>
#include <string>

#include "http/header_fields.h"

namespace tavonet::protocol {

class BurnHeaders {
 public:
  // Every field of the record; the standard headers first, in alphabetical order.
  enum Field : int {
    kAccept, kAcceptCharset, kAcceptEncoding, kAcceptLanguage, kAcceptRanges, kAge, kAllow,
    kAuthorization, kCacheControl, kConnection, kContentEncoding, kContentLanguage,
    kContentLength, kContentLocation, kContentMd5, kContentRange, kContentType, kDate, kEtag,
    kExpect, kExpires, kFrom, kHost, kIfMatch, kIfModifiedSince, kIfNoneMatch, kIfRange,
    kIfUnmodifiedSince, kLastModified, kLocation, kMaxForwards, kPragma, kProxyAuthenticate,
    kProxyAuthorization, kRange, kReferer, kRetryAfter, kServer, kTe, kTrailer,
    kTransferEncoding, kUpgrade, kUserAgent, kVary, kVia, kWarning, kWwwAuthenticate,
    // Extension fields.
    kOffset, kLength, kCopies, kJobId, kLabelReply, kJobStatus, kBurnRight, kApproxImageSize,
    kBurnSetting, kServerStatus, kServerLocation, kServerDescription, kServerVersion,
    kRecorderSpeed, kFreeDiskSpace,
    // Further text fields.
    kMethods,
    kFieldCount
  };
  // Presence flags, set only by the long "tn_ext_" form of a header.
  enum Flag : int {
    kHasServerStatus, kHasServerLocation, kHasServerDescription, kHasServerVersion,
    kHasRecorderSpeed, kHasFreeDiskSpace, kHasJobStatus, kHasBurnRight, kFlagCount, kNoFlag = -1
  };

  BurnHeaders() = default;
  // The record of one reply's fields.
  explicit BurnHeaders(const http::HeaderFields& fields) { Read(fields); }

  // Reads the fields into the record, in their order: a field named twice keeps its last
  // non-empty value ("<not set>" empties it), except WWW-Authenticate, whose values are kept
  // together, joined by ", ". A field of the long "tn_ext_" form sets its presence flag even
  // when empty.
  void Read(const http::HeaderFields& fields);
  // Parses the header lines in [begin, end) (HeaderFields::Parse) and reads them. False (record
  // left as it was) when the range holds no text.
  bool ParseHeaderBlock(const char* begin, const char* end);
  // Empties every field and flag (the two 64-bit values keep their numbers).
  void Reset();

  // -1 when the field is empty, else the decimal prefix value (0 without digits), clamped to
  // the int range.
  int GetJobId() const { return IntOf(kJobId); }
  int GetJobStatus() const { return IntOf(kJobStatus); }
  int GetBurnRight() const { return IntOf(kBurnRight); }
  int GetServerStatus() const { return IntOf(kServerStatus); }

  const std::string& GetLabelReply() const { return fields_[kLabelReply]; }
  const std::string& GetServerLocation() const { return fields_[kServerLocation]; }
  const std::string& GetServerDescription() const { return fields_[kServerDescription]; }
  const std::string& GetServerVersion() const { return fields_[kServerVersion]; }
  const std::string& GetRecorderSpeed() const { return fields_[kRecorderSpeed]; }
  const std::string& GetFreeDiskSpace() const { return fields_[kFreeDiskSpace]; }
  const std::string& GetContentLength() const { return fields_[kContentLength]; }
  const std::string& GetWwwAuthenticate() const { return fields_[kWwwAuthenticate]; }
  // Any field by name, for tests and tools.
  const std::string& Get(Field field) const { return fields_[field]; }

  bool HasServerStatus() const { return flags_[kHasServerStatus]; }
  bool HasServerLocation() const { return flags_[kHasServerLocation]; }
  bool HasServerDescription() const { return flags_[kHasServerDescription]; }
  bool HasServerVersion() const { return flags_[kHasServerVersion]; }
  bool HasRecorderSpeed() const { return flags_[kHasRecorderSpeed]; }
  bool HasFreeDiskSpace() const { return flags_[kHasFreeDiskSpace]; }
  bool HasJobStatus() const { return flags_[kHasJobStatus]; }
  bool HasBurnRight() const { return flags_[kHasBurnRight]; }

  bool HasOffset() const { return hasOffset_; }
  int64_t GetOffset() const { return offset_; }
  bool HasLength() const { return hasLength_; }
  int64_t GetLength() const { return length_; }

  // The decimal prefix of a text (leading spaces and tabs skipped, optional sign), saturated
  // to the int64 range; 0 without digits.
  static int64_t DecimalPrefix(std::string_view text) {
    return http::HeaderFields::DecimalPrefix(text);
  }

 private:
  int IntOf(Field field) const;
  void Store(std::string_view value, Field field);

  std::string fields_[kFieldCount];
  bool flags_[kFlagCount] = {};
  bool hasOffset_ = false;
  int64_t offset_ = 0;
  bool hasLength_ = false;
  int64_t length_ = 0;
};

}  // namespace tavonet::protocol

#endif  // TAVONET_PROTOCOL_BURN_HEADERS_H
