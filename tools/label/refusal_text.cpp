// SPDX-License-Identifier: GPL-2.0-or-later
// Refusal lines of the label library.
#include "refusal_text.h"

namespace tavonet::label {

// Builds one-line refusals: LibrarySaid puts a library's message, cleaned by OneLine, in brackets
// after what went wrong. Bytes from 0x80 up pass unchanged, so UTF-8 text survives.
std::string OneLine(std::string text) {
  for (char& c : text) {
    if (static_cast<unsigned char>(c) < 0x20 || c == 0x7F) c = ' ';
  }
  while (!text.empty() && text.back() == ' ') text.pop_back();
  return text;
}

std::string LibrarySaid(const std::string& what, const char* library, const char* message) {
  return what + " (" + library + ": " + OneLine(message != nullptr ? message : "no reason given") +
         ")";
}

}  // namespace tavonet::label
