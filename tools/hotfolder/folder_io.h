// SPDX-License-Identifier: GPL-2.0-or-later
// The folder calls the hot folder's pieces share: listing a folder and syncing one.
#ifndef TAVONET_TOOLS_HOTFOLDER_FOLDER_IO_H
#define TAVONET_TOOLS_HOTFOLDER_FOLDER_IO_H

#include <string>
#include <vector>

namespace tavonet::hotfolder {

// The names in dir (without "." and ".."), sorted; none when it cannot be read.
std::vector<std::string> NamesIn(const std::string& dir);
// Syncs a folder so that renames in it last; the errno of a failure, else 0.
int SyncFolder(const std::string& dir);

}  // namespace tavonet::hotfolder

#endif  // TAVONET_TOOLS_HOTFOLDER_FOLDER_IO_H
