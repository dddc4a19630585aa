// SPDX-License-Identifier: GPL-2.0-or-later
// The volume identifier of a disc: at most 32 of the characters ISO 9660 allows there (A-Z, 0-9
// and _), so that every reader shows it as written.
#ifndef TAVONET_TOOLS_DISCIMAGE_VOLUME_ID_H
#define TAVONET_TOOLS_DISCIMAGE_VOLUME_ID_H

#include <string>

namespace tavonet::discimage {

constexpr size_t kVolumeIdLength = 32;

// A folder's name made fit for the volume field: letters upper-cased, every other character
// but digits and _ turned into _, cut to 32; "DISC" when nothing is left.
std::string VolumeIdFromName(const std::string& name);

// A volume id a person gave: lower-case letters are upper-cased in *text. False with *why set
// when it is empty, longer than 32 or holds a character other than letters, digits and _.
bool CheckVolumeId(std::string* text, std::string* why);

// The id of disc `disc` of a set of `discs`: base itself for a single disc, else base cut to
// leave room for "_" and the disc's number ("PROJECT_2").
std::string DiscVolumeId(const std::string& base, int disc, int discs);

}  // namespace tavonet::discimage

#endif  // TAVONET_TOOLS_DISCIMAGE_VOLUME_ID_H
