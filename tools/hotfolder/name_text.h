// SPDX-License-Identifier: GPL-2.0-or-later
// File names are bytes, JSON text is UTF-8: how the journal, the receipts, the JSON events and the
// status document write a name so that every name the file system allows comes back byte for
// byte. Valid UTF-8 stays as it is; each byte that is not part of valid UTF-8 is written "\xHH"
// (two upper-case hex digits), and a backslash "\\".
#ifndef TAVONET_TOOLS_HOTFOLDER_NAME_TEXT_H
#define TAVONET_TOOLS_HOTFOLDER_NAME_TEXT_H

#include <string>

namespace tavonet::hotfolder {

// The text of a name: valid UTF-8 whatever the name holds ("caf\xE9.iso" for the Latin-1 bytes
// of "café.iso", "a\\b.iso" for "a\b.iso").
std::string NameText(const std::string& name);
// The name a NameText stands for. A backslash followed by anything but "\" or "xHH" is kept as it
// is, so that a name written before this escape existed reads back unchanged.
std::string NameFromText(const std::string& text);
// Whether text is valid UTF-8 (no overlong forms, no surrogates, nothing above U+10FFFF).
bool IsValidUtf8(const std::string& text);

}  // namespace tavonet::hotfolder

#endif  // TAVONET_TOOLS_HOTFOLDER_NAME_TEXT_H
