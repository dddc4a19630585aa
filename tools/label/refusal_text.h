// SPDX-License-Identifier: GPL-2.0-or-later
// How the label library words a refusal: one line, with what a library underneath said.
#ifndef TAVONET_TOOLS_LABEL_REFUSAL_TEXT_H
#define TAVONET_TOOLS_LABEL_REFUSAL_TEXT_H

#include <string>

namespace tavonet::label {

// text on one line: control characters (line ends included) become spaces, trailing spaces go.
std::string OneLine(std::string text);

// what + " (" + library + ": " + message on one line + ")"; message may be null.
std::string LibrarySaid(const std::string& what, const char* library, const char* message);

}  // namespace tavonet::label

#endif  // TAVONET_TOOLS_LABEL_REFUSAL_TEXT_H
