// SPDX-License-Identifier: GPL-2.0-or-later
// tavonet image: a folder made into the image files a burn of it would send, so that they can be
// checked before they are burned.
#ifndef TAVONET_TOOLS_TAVONET_IMAGE_COMMAND_H
#define TAVONET_TOOLS_TAVONET_IMAGE_COMMAND_H

#include <string>

#include "commands.h"
#include "data_disc.h"

namespace tavonet::tool {

struct ImageCommandOptions {
  std::string dir;
  std::string output;  // -o FILE; "-" is standard output
  DiscOptions disc;
};

// The file disc `disc` of a set of `discs` is written to: output itself for a single disc,
// else output with "-N" before its extension (disc.iso: disc-1.iso, disc-2.iso; disc: disc-1).
std::string SetMemberName(const std::string& output, int disc, int discs);

// Writes the folder's image, or each image of its set, and prints one line per image (its
// file, disc, volume id, files, size and SHA-256; on standard error with -o -). Each file is
// written beside its name and renamed into place once whole, so that a failed image leaves no
// file; a name that is no regular file (a FIFO, a device) is written to as it is. Throws ToolError: kExitUsage for options, a folder that cannot be made into discs, a
// set for -o -, or a file that cannot be written; kExitFolderChanged when the folder changed
// while an image was made; kExitInterrupted on SIGINT or SIGTERM.
int RunImage(const GlobalOptions& global, const ImageCommandOptions& options);

}  // namespace tavonet::tool

#endif  // TAVONET_TOOLS_TAVONET_IMAGE_COMMAND_H
