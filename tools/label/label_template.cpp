// SPDX-License-Identifier: GPL-2.0-or-later
// Finding and filling the fields of a label template.
#include "label_template.h"

#include <cstdint>

namespace tavonet::label {
namespace {

// The ASCII ranges are spelled out so that the locale plays no part and no byte of a multi-byte
// UTF-8 character counts as a letter, whether char is signed or not.
bool NameStart(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '_'; }
bool NamePart(char c) { return NameStart(c) || (c >= '0' && c <= '9'); }

// Calls onField(begin, end) for each "{name}" of text: begin at "{", end past "}".
template <class F>
void ForEachField(const std::string& text, F onField) {
  // The search goes on just after each "{", so in "{{title}}" the outer brace fails and the inner
  // one still begins a field. Names hold no brace, so fields cannot overlap.
  for (size_t open = text.find('{'); open != std::string::npos; open = text.find('{', open + 1)) {
    // The scan stops after kMaxFieldName characters. A longer name then has a name character where
    // "}" is required and stays plain text.
    size_t end = open + 1;
    while (end < text.size() && end - open - 1 < kMaxFieldName && NamePart(text[end])) ++end;
    if (end < text.size() && text[end] == '}' && end > open + 1 && NameStart(text[open + 1])) {
      onField(open, end + 1);
    }
  }
}

// A negative code from DecodeUtf8 would also count as forbidden here, so FieldValueProblem tests
// for it first to give the UTF-8 message.
bool XmlForbids(int32_t code) {
  return (code < 0x20 && code != '\t' && code != '\n' && code != '\r') || code == 0xFFFE ||
         code == 0xFFFF;
}

}  // namespace

int32_t DecodeUtf8(const std::string& text, size_t at, size_t* length) {
  // char may be signed; without the cast, bytes from 0x80 up could turn negative and pass for
  // ASCII below.
  const auto byte = [&](size_t i) { return static_cast<unsigned char>(text[i]); };
  // The length is set to 1 before any test and raised only on success, so a caller stepping by it
  // gets past a bad byte and tries the next.
  const unsigned char lead = byte(at);
  *length = 1;
  if (lead < 0x80) return lead;
  // The sequence's length, the lead byte's bits and the least code point of that length.
  struct Form {
    unsigned char mask, bits;
    size_t count;
    int32_t least;
  };
  // For C3 A9, C3 & E0 is C0, so the first form applies. The lead gives 03, the next byte 29, and
  // 03 << 6 | 29 is E9. Bytes 80 to BF and F8 to FF match no form.
  static constexpr Form kForms[] = {{0xE0, 0xC0, 2, 0x80}, {0xF0, 0xE0, 3, 0x800},
                                    {0xF8, 0xF0, 4, 0x10000}};
  const Form* form = nullptr;
  for (const Form& f : kForms) {
    if ((lead & f.mask) == f.bits) form = &f;
  }
  if (form == nullptr) return -1;
  const size_t count = form->count;
  int32_t code = lead & static_cast<unsigned char>(~form->mask);
  // Tested before the loop, so a sequence cut off by the end of text is not read past it.
  if (at + count > text.size()) return -1;
  for (size_t i = 1; i < count; ++i) {
    if ((byte(at + i) & 0xC0) != 0x80) return -1;
    code = (code << 6) | (byte(at + i) & 0x3F);
  }
  // C0 80 decodes to 0, below the least value 0x80 of its length, and is refused as overlong; ED
  // A0 80 gives the surrogate D800.
  if (code < form->least || code > 0x10FFFF || (code >= 0xD800 && code <= 0xDFFF)) return -1;
  *length = count;
  return code;
}

bool IsFieldName(const std::string& name) {
  if (name.empty() || name.size() > kMaxFieldName || !NameStart(name[0])) return false;
  for (const char c : name) {
    if (!NamePart(c)) return false;
  }
  return true;
}

std::set<std::string> FieldNamesIn(const std::string& text) {
  std::set<std::string> names;
  ForEachField(text, [&](size_t begin, size_t end) {
    // The range includes both braces: "{title}" spans 7 characters, of which the 5 after the first
    // are the name.
    names.insert(text.substr(begin + 1, end - begin - 2));
  });
  return names;
}

std::string FieldValueProblem(const std::string& value) {
  if (value.size() > kMaxFieldValue) {
    return "is longer than " + std::to_string(kMaxFieldValue) + " bytes";
  }
  for (size_t at = 0, length = 0; at < value.size(); at += length) {
    const int32_t code = DecodeUtf8(value, at, &length);
    if (code < 0) return "is not valid UTF-8";
    if (XmlForbids(code)) return "holds a control character";
  }
  return "";
}

std::string FieldText(const std::string& value) {
  std::string out;
  for (size_t at = 0, length = 0; at < value.size(); at += length) {
    const int32_t code = DecodeUtf8(value, at, &length);
    const bool replaced = code < 0 || XmlForbids(code);
    // Each bad byte becomes three, so the text can grow: of 1366 stray bytes, 1365 are replaced
    // (4095 bytes) and the last no longer fits.
    const std::string piece = replaced ? "\xEF\xBF\xBD" : value.substr(at, length);
    // The size is tested before a whole piece is added, so the cut never splits a character and
    // the result passes FieldValueProblem.
    if (out.size() + piece.size() > kMaxFieldValue) break;
    out += piece;
  }
  return out;
}

std::string EscapeXml(const std::string& value) {
  std::string out;
  out.reserve(value.size());
  // Going byte by byte is enough because the five characters are ASCII and do not occur inside a
  // multi-byte sequence. One pass also keeps the "&" of a written entity from being escaped again.
  for (const char c : value) {
    switch (c) {
      case '&': out += "&amp;"; break;
      case '<': out += "&lt;"; break;
      case '>': out += "&gt;"; break;
      case '"': out += "&quot;"; break;
      case '\'': out += "&apos;"; break;
      default: out += c;
    }
  }
  return out;
}

bool ParseFieldAssignment(const std::string& text, std::string* name, std::string* value,
                          std::string* why) {
  const size_t equals = text.find('=');
  if (equals == std::string::npos) {
    *why = "'" + text + "' is not NAME=VALUE";
    return false;
  }
  *name = text.substr(0, equals);
  *value = text.substr(equals + 1);
  // Name and value are already written to the caller's strings here, so after a false return they
  // may hold refused text.
  if (!IsFieldName(*name)) {
    *why = "'" + *name + "' is not a field name (a letter or _, then letters, digits and _)";
    return false;
  }
  const std::string problem = FieldValueProblem(*value);
  if (!problem.empty()) {
    *why = "the value of " + *name + " " + problem;
    return false;
  }
  return true;
}

FilledTemplate FillTemplate(const std::string& text, const FieldValues& values) {
  FilledTemplate out;
  for (const std::string& name : FieldNamesIn(text)) {
    if (values.count(name) == 0) out.missing.push_back(name);
  }
  // Past this point every name found has a value, so values.at below cannot throw.
  if (!out.missing.empty()) return out;
  // The end of the last field replaced. In "a{x}b" the field spans 1 to 4: "a" is copied, then the
  // value, then the rest from 4. Values go straight to the output and are not scanned again, so a
  // value "{disc}" stays as written.
  size_t copied = 0;
  ForEachField(text, [&](size_t begin, size_t end) {
    out.text.append(text, copied, begin - copied);
    out.text += EscapeXml(values.at(text.substr(begin + 1, end - begin - 2)));
    copied = end;
  });
  out.text.append(text, copied, std::string::npos);
  return out;
}

}  // namespace tavonet::label
