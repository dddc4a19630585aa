// SPDX-License-Identifier: GPL-2.0-or-later
// Label templates: an SVG whose text names fields as {title}, {disc}, ... and the values that
// fill them, escaped for XML so that a value can never become markup.
#ifndef TAVONET_TOOLS_LABEL_LABEL_TEMPLATE_H
#define TAVONET_TOOLS_LABEL_LABEL_TEMPLATE_H

#include <cstddef>
#include <cstdint>
#include <map>
#include <set>
#include <string>
#include <vector>

namespace tavonet::label {

// Field name -> its value (UTF-8 text, not yet escaped).
using FieldValues = std::map<std::string, std::string>;

// The longest field name and value taken.
constexpr size_t kMaxFieldName = 64;
constexpr size_t kMaxFieldValue = 4096;

// The code point of the UTF-8 sequence at text[at] (at < text.size()), its length in *length;
// -1 (length 1) for a byte that starts no valid sequence: a stray or cut one, an overlong form,
// a surrogate, or a code point above U+10FFFF.
int32_t DecodeUtf8(const std::string& text, size_t at, size_t* length);

// Whether name can be a field: a letter or "_", then letters, digits and "_", at most
// kMaxFieldName characters. Only such names in braces are fields in a template; every other
// brace (CSS rules, say) is left as it is.
bool IsFieldName(const std::string& name);

// The names of the fields text holds ("{title}" -> "title"), each once.
std::set<std::string> FieldNamesIn(const std::string& text);

// "" when value can fill a field: valid UTF-8 of at most kMaxFieldValue bytes with no
// character XML 1.0 forbids (control characters other than tab, line feed and carriage
// return; U+FFFE, U+FFFF). Otherwise why not ("holds a control character", ...).
std::string FieldValueProblem(const std::string& value);

// value made fit to fill a field whatever its bytes (a file name, say): invalid UTF-8 and the
// characters FieldValueProblem names become U+FFFD, and it is cut to kMaxFieldValue bytes.
std::string FieldText(const std::string& value);

// text with &, <, >, " and ' written as entities.
std::string EscapeXml(const std::string& value);

// Reads "NAME=VALUE" (the first "=" ends the name). false with *why set when the name is no
// field name or the value has a problem (FieldValueProblem).
bool ParseFieldAssignment(const std::string& text, std::string* name, std::string* value,
                          std::string* why);

struct FilledTemplate {
  std::string text;                  // the template with every field replaced (when none missing)
  std::vector<std::string> missing;  // names the template holds that values has not, sorted
};

// Replaces every field of text by its value from values, escaped for XML. Fields without a
// value are listed in missing (and text is then left empty). Values must have passed
// FieldValueProblem (or come from FieldText).
FilledTemplate FillTemplate(const std::string& text, const FieldValues& values);

}  // namespace tavonet::label

#endif  // TAVONET_TOOLS_LABEL_LABEL_TEMPLATE_H
