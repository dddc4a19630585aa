// SPDX-License-Identifier: GPL-2.0-or-later
// Text conversions of the host tool: UTF-8 (terminal, files) to and from the UTF-16 the plug-in
// takes and hands out, and a sanitiser for server-supplied text before it reaches a terminal.
#ifndef TAVONET_TOOLS_TAVONET_TEXT_H
#define TAVONET_TOOLS_TAVONET_TEXT_H

#include <cstdint>
#include <string>

namespace tavonet {
class WideText;
}

namespace tavonet::tool {

// UTF-8 to UTF-16; invalid sequences become U+FFFD.
std::u16string Utf8ToUtf16(const std::string& text);

// UTF-16 to UTF-8; unpaired surrogates become U+FFFD. Null gives "".
std::string Utf16ToUtf8(const char16_t* text);

// The text of a WideText the plug-in handed out, as UTF-8, and deletes it. Null gives "".
std::string TakeText(WideText* text);

// Text that came from a server or a file, made safe to print on one terminal line: control
// characters (C0, DEL, C1) and invalid UTF-8 are written as \xNN.
std::string Printable(const std::string& text);

// A client error code as it is shown and logged: "0x" and eight upper-case hex digits.
std::string ErrorCodeText(uint32_t code);

// Overwrites the characters of a secret before the string lets go of its buffer.
void Wipe(std::string& secret);
void Wipe(std::u16string& secret);

}  // namespace tavonet::tool

#endif  // TAVONET_TOOLS_TAVONET_TEXT_H
