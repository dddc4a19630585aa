// HttpHeaders: the record of every header value of one reply, the header-name table and the
// header-block parser (a pure function over a byte range, safe for any input).
#ifndef TAVONET_HTTP_HEADERS_H
#define TAVONET_HTTP_HEADERS_H

#include <cstddef>
#include <cstdint>
#include <string>

namespace tavonet::http {

class HttpHeaders {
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

  HttpHeaders() = default;

  // Parses the header lines in [begin, end) (the text before the blank line) into the record.
  // Any bytes are safe: nothing is read outside the range, NULs are data. False (record left as
  // it was) when the range holds no text. A field named twice keeps its last value, except
  // WWW-Authenticate, whose values are kept together, joined by ", ".
  bool ParseHeaderBlock(const char* begin, const char* end);
  // Stores the value of one line that matched `name` (its full length, colon included) into
  // field. False when line or name is null or the line is shorter than the name.
  bool StoreHeaderValue(const char* line, size_t lineLength, const char* name, Field field);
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
  static int64_t DecimalPrefix(const std::string& text);

 private:
  int IntOf(Field field) const;

  std::string fields_[kFieldCount];
  bool flags_[kFlagCount] = {};
  bool hasOffset_ = false;
  int64_t offset_ = 0;
  bool hasLength_ = false;
  int64_t length_ = 0;
};

// Whether a comma-separated header value (RFC 7230 7) lists token, in any letter case, blanks
// around the items ignored: "chunked" in Transfer-Encoding, "close" in Connection, "auth" in a
// Digest qop offer.
bool ListHasToken(const std::string& value, const char* token);

}  // namespace tavonet::http

#endif  // TAVONET_HTTP_HEADERS_H
