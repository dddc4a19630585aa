// SPDX-License-Identifier: GPL-2.0-or-later
// Where the tool's output goes. The plug-in prints its discovery thread's lines on standard
// output; the tool moves them out of the way so that tables and JSON stay clean.
#ifndef TAVONET_TOOLS_TAVONET_CONSOLE_H
#define TAVONET_TOOLS_TAVONET_CONSOLE_H

#include <nlohmann/json.hpp>

#include <cstdio>
#include <string>

namespace tavonet::tool {

// Keeps the real standard output for the tool (Out) and points file descriptor 1, which the
// plug-in writes to, at standard error when libraryToStderr is set, else at /dev/null.
// Call once, before the plug-in is loaded.
void DivertLibraryOutput(bool libraryToStderr);

// The tool's standard output (the real one after DivertLibraryOutput).
FILE* Out();

// The value as indented JSON on the tool's standard output (bytes that are not UTF-8 replaced),
// flushed.
void PrintJson(const nlohmann::json& value);
// One line on the tool's standard output, flushed.
void PrintLine(const std::string& line);

// Standard error's line on a terminal, when something other than the tool left it open: the
// "^C" a terminal echoes for Ctrl-C, or a progress bar a signal handler cut short. A failure
// line first ends it, so that it starts at the left margin. All three are async-signal-safe.
void MarkErrorLineOpen();
// Writes a line end on standard error when the line is open, and closes it.
void EndErrorLine();
// Closes the line without writing: what left it open ended it itself (a bar's last line end).
void ErrorLineEnded();

}  // namespace tavonet::tool

#endif  // TAVONET_TOOLS_TAVONET_CONSOLE_H
