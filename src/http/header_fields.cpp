// SPDX-License-Identifier: MIT
// The header-line parser of HeaderFields and its lookups.
#include "http/header_fields.h"

#include <cstring>

#include "base/decimal.h"

namespace tavonet::http {
namespace {

// ASCII only, as header names are, and whatever locale the host has set.
inline char Lower(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

inline bool IsAlnum(char c) {
  return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
}

// Optional white space around a value is spaces and tabs (RFC 7230 3.2.3); a stray CR or LF is
// dropped with it.
inline bool IsValueBlank(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; }

// Narrows [value, valueEnd) to the value without the white space around it.
void TrimValueBlanks(const char*& value, const char*& valueEnd) {
  while (value < valueEnd && IsValueBlank(*value)) ++value;
  while (valueEnd > value && IsValueBlank(valueEnd[-1])) --valueEnd;
}

}  // namespace

bool SameName(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i) {
    if (Lower(a[i]) != Lower(b[i])) return false;
  }
  return true;
}

bool HeaderFields::Parse(const char* begin, const char* end) {
  if (begin == nullptr || end == nullptr || begin >= end) return false;
  const char* p = begin;
  // Stray bytes before the first line are skipped; white space there starts a fold line.
  while (p + 1 < end && !IsAlnum(*p) && *p != ' ' && *p != '\t') ++p;
  // Whether the line before was a field, which an obs-fold line continues.
  bool inField = false;
  while (p < end) {
    const char* lf = static_cast<const char*>(std::memchr(p, '\n', end - p));
    const char* lineEnd = lf != nullptr ? lf : end;
    if (*p == ' ' || *p == '\t') {
      // obs-fold (RFC 9112 5.2): the line continues the field before it, joined by one space;
      // one with no field before it is dropped.
      const char* value = p;
      const char* valueEnd = lineEnd;
      TrimValueBlanks(value, valueEnd);
      if (inField && value < valueEnd) {
        Span& last = spans_.back();
        if (last.valueLength > 0) {
          text_ += ' ';
          ++last.valueLength;
        }
        text_.append(value, valueEnd);
        last.valueLength += static_cast<size_t>(valueEnd - value);
      }
    } else {
      const char* colon = static_cast<const char*>(std::memchr(p, ':', lineEnd - p));
      inField = colon != nullptr && colon > p;
      if (inField) {
        const char* value = colon + 1;
        const char* valueEnd = lineEnd;
        TrimValueBlanks(value, valueEnd);
        const size_t at = text_.size();
        text_.append(p, colon);
        text_.append(value, valueEnd);
        spans_.push_back({at, static_cast<size_t>(colon - p),
                          at + static_cast<size_t>(colon - p),
                          static_cast<size_t>(valueEnd - value)});
      }
    }
    if (lf == nullptr) break;
    p = lf + 1;
    // Empty lines are skipped; nothing continues across one.
    while (p < end && (*p == '\r' || *p == '\n')) {
      if (*p++ == '\n') inField = false;
    }
  }
  // The views are made once the buffer has stopped growing.
  fields_.clear();
  const std::string_view text(text_);
  for (const Span& span : spans_) {
    fields_.push_back({text.substr(span.name, span.nameLength),
                       text.substr(span.value, span.valueLength)});
  }
  return true;
}

const std::string_view* HeaderFields::Find(std::string_view name) const {
  for (auto it = fields_.rbegin(); it != fields_.rend(); ++it) {
    if (!it->value.empty() && SameName(it->name, name)) return &it->value;
  }
  return nullptr;
}

std::string HeaderFields::Joined(std::string_view name) const {
  std::string all;
  for (const HeaderField& field : fields_) {
    if (field.value.empty() || !SameName(field.name, name)) continue;
    if (!all.empty()) all += ", ";
    all += field.value;
  }
  return all;
}

int64_t HeaderFields::DecimalPrefix(std::string_view text) {
  return base::ParseDecimal<int64_t>(text.data(), text.data() + text.size(),
                                     base::Blanks::kSpaceAndTab, base::Sign::kAllowed,
                                     base::Overflow::kSaturate)
      .value;
}

ContentLengthField ReadContentLength(const HeaderFields& fields) {
  ContentLengthField out;
  for (const HeaderField& field : fields.All()) {
    if (field.value.empty() || !SameName(field.name, "content-length")) continue;
    const std::string_view value = field.value;
    for (size_t start = 0; start <= value.size();) {
      size_t comma = value.find(',', start);
      if (comma == std::string_view::npos) comma = value.size();
      const int64_t number = HeaderFields::DecimalPrefix(value.substr(start, comma - start));
      if (out.present && number != out.value) out.consistent = false;
      out.present = true;
      out.value = number;
      start = comma + 1;
    }
  }
  return out;
}

bool ListHasToken(std::string_view value, const char* token) {
  if (token == nullptr) return false;
  const size_t tokenLength = std::strlen(token);
  size_t start = 0;
  while (start <= value.size()) {
    size_t end = value.find(',', start);
    if (end == std::string_view::npos) end = value.size();
    size_t first = start, last = end;
    while (first < last && (value[first] == ' ' || value[first] == '\t')) ++first;
    while (last > first && (value[last - 1] == ' ' || value[last - 1] == '\t')) --last;
    if (last - first == tokenLength &&
        SameName(std::string_view(value.data() + first, tokenLength), token)) {
      return true;
    }
    start = end + 1;
  }
  return false;
}

}  // namespace tavonet::http
