// HeaderFields: the header lines of one reply as name/value pairs, in the order they came, read
// from a byte range by a pure parser that is safe for any input; the lookups HTTP itself needs.
// What a name means to a burn server is read a rung up.
#ifndef TAVONET_HTTP_HEADER_FIELDS_H
#define TAVONET_HTTP_HEADER_FIELDS_H

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace tavonet::http {

struct HeaderField {
  std::string name;   // as sent, without the colon
  std::string value;  // without the white space around it (spaces and tabs); may be empty
};

class HeaderFields {
 public:
  // Parses the header lines in [begin, end) (the text before the blank line) and appends them.
  // Any bytes are safe: nothing is read outside the range, NULs are data. A line is a name, a
  // colon and a value; a line without a colon is skipped, and so are blanks that start a line.
  // False (nothing appended) when the range holds no text.
  bool Parse(const char* begin, const char* end);
  void Clear() { fields_.clear(); }

  const std::vector<HeaderField>& All() const { return fields_; }
  // The last non-empty value of the field called name (any letter case), or null.
  const std::string* Find(std::string_view name) const;
  // Every non-empty value of the field called name, in order, joined by ", " (RFC 7230 3.2.2).
  std::string Joined(std::string_view name) const;

  // The decimal prefix of a text (leading spaces and tabs skipped, optional sign), saturated
  // to the int64 range; 0 without digits.
  static int64_t DecimalPrefix(const std::string& text);

 private:
  std::vector<HeaderField> fields_;
};

// Whether two names are the same without regard to ASCII letter case.
bool SameName(std::string_view a, std::string_view b);

// Whether a comma-separated header value (RFC 7230 7) lists token, in any letter case, blanks
// around the items ignored: "chunked" in Transfer-Encoding, "close" in Connection, "auth" in a
// Digest qop offer.
bool ListHasToken(const std::string& value, const char* token);

}  // namespace tavonet::http

#endif  // TAVONET_HTTP_HEADER_FIELDS_H
