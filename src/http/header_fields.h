// SPDX-License-Identifier: MIT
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

// One header line; the texts stay valid until the record they came from is emptied.
struct HeaderField {
  std::string_view name;   // as sent, without the colon
  std::string_view value;  // without the white space around it (spaces and tabs); may be empty
};

// The texts are kept in one buffer that Clear keeps, so a record that is filled again and again
// allocates nothing once it has grown. Neither copied nor moved: the fields point into it.
class HeaderFields {
 public:
  HeaderFields() = default;
  HeaderFields(const HeaderFields&) = delete;
  HeaderFields& operator=(const HeaderFields&) = delete;

  // Parses the header lines in [begin, end) (the text before the blank line) and appends them.
  // Any bytes are safe: nothing is read outside the range, NULs are data. Lines end at LF (a CR
  // before it is dropped with the value's blanks). A line is a name, a colon and a value; a
  // line without a colon is skipped. A line that starts with a space or tab (obs-fold, RFC 9112
  // 5.2) continues the value of the field before it, joined by one space, and is never a field
  // of its own; with no field right before it, it is dropped. False (nothing appended) when the
  // range holds no text.
  bool Parse(const char* begin, const char* end);
  void Clear() {
    text_.clear();
    spans_.clear();
    fields_.clear();
  }

  const std::vector<HeaderField>& All() const { return fields_; }
  // The last non-empty value of the field called name (any letter case), or null.
  const std::string_view* Find(std::string_view name) const;
  // Every non-empty value of the field called name, in order, joined by ", " (RFC 7230 3.2.2).
  std::string Joined(std::string_view name) const;

  // The decimal prefix of a text (leading spaces and tabs skipped, optional sign), saturated
  // to the int64 range; 0 without digits.
  static int64_t DecimalPrefix(std::string_view text);

 private:
  struct Span {
    size_t name, nameLength, value, valueLength;  // offsets into text_
  };
  std::string text_;
  std::vector<Span> spans_;
  std::vector<HeaderField> fields_;
};

// What the Content-Length fields of one reply say (RFC 9110 8.6, RFC 9112 6.3): present when a
// field holds a value; consistent when every field, and every item of a field's comma-separated
// list, gives the same number (each read as HeaderFields::DecimalPrefix reads it).
struct ContentLengthField {
  bool present = false;
  bool consistent = true;
  int64_t value = 0;  // the number they give (0 when absent)
};
ContentLengthField ReadContentLength(const HeaderFields& fields);

// Whether two names are the same without regard to ASCII letter case.
bool SameName(std::string_view a, std::string_view b);

// Whether a comma-separated header value (RFC 7230 7) lists token, in any letter case, blanks
// around the items ignored: "chunked" in Transfer-Encoding, "close" in Connection, "auth" in a
// Digest qop offer.
bool ListHasToken(std::string_view value, const char* token);

}  // namespace tavonet::http

#endif  // TAVONET_HTTP_HEADER_FIELDS_H
