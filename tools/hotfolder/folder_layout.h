// SPDX-License-Identifier: GPL-2.0-or-later
// Where things are in a hot folder, and the names of files in it. An operator drops images and
// folders into DIR; the watcher keeps its own files below it:
//   DIR/.work/NAME             an image (or a folder) being burnt, under its own name, with its
//                              label; .label-HASH[-DISC].bmp, the bitmap drawn from its artwork
//   DIR/.work/.watcher.alive   the watcher's heartbeat (heartbeat.h)
//   DIR/.work/.job-HASH.json   its journal (HASH: 16 hex digits of SHA-256 of NAME), the one
//                              record of its state; .job-HASH.json.tmp while one is written
//   DIR/done/NAME, NAME.json   burnt: the server reported the job done; the receipt beside it
//   DIR/failed/NAME, NAME.json failed, with the reason: dropping it again burns it again
//   DIR/uncertain/NAME, ...    the server may or may not burn it (bytes sent, answer lost, or the
//                              job lost from sight); a person looks before dropping it again
// A name that is taken in a final folder gets "-2", "-3", ... before its extension; a receipt or
// numbered name longer than the file system allows is shortened (FitName).
#ifndef TAVONET_TOOLS_HOTFOLDER_FOLDER_LAYOUT_H
#define TAVONET_TOOLS_HOTFOLDER_FOLDER_LAYOUT_H

#include <cstddef>
#include <string>

#include "image_state.h"

namespace tavonet::hotfolder {

constexpr char kWorkFolder[] = ".work";
constexpr char kDoneFolder[] = "done";
constexpr char kFailedFolder[] = "failed";
constexpr char kUncertainFolder[] = "uncertain";
// Written into .work/ with the watcher's pid, for the message a second watcher prints; the
// lock itself is held on DIR.
constexpr char kPidFile[] = ".watcher.pid";
constexpr char kReceiptSuffix[] = ".json";
// The longest file name this code makes without asking the file system (NAME_MAX of Linux).
constexpr size_t kDefaultNameMax = 255;

// Whether a and b are the same name but for the case of their letters.
bool EqualsAnyCase(const std::string& a, const std::string& b);
// The final folder of a final state ("done", "failed", "uncertain"); "" for other states.
const char* FinalFolderOf(ImageState state);

// Names that are never taken: starting with "." or ending in ".part" or ".tmp" (any case), and
// the names of the final folders.
bool IsIgnoredName(const std::string& name);
// The endings of label artwork, in the order a label beside an image is looked for.
constexpr const char* kLabelEndings[] = {".bmp", ".png", ".jpg", ".jpeg", ".svg", ".pdf"};
// Label artwork (a name ending in one of kLabelEndings, any case): never taken as an image.
bool IsLabelName(const std::string& name);
// Whether a name in the hot folder is an image to burn (neither ignored nor a label).
bool IsImageName(const std::string& name);
// The name without its last extension ("disc.iso" -> "disc"; "disc" -> "disc").
std::string StemOf(const std::string& name);
// What a label beside an item is named after: an image's stem, a folder's whole name (a
// folder "photos.2024" has the label "photos.2024.svg").
std::string LabelBaseOf(const std::string& item, bool folder);
// The name with "-N" before its last extension ("disc.iso", 2 -> "disc-2.iso"); a folder's
// with "-N" at its end ("photos.2024", 2 -> "photos.2024-2").
std::string NumberedName(const std::string& name, int n, bool folder = false);
// Whether label (a name) is the label of item: LabelBaseOf(item) + one of kLabelEndings,
// letters in any case.
bool IsLabelOf(const std::string& label, const std::string& item, bool folder = false);

// The journal's file name of an image: ".job-" + 16 hex digits of SHA-256(name) + ".json", so
// that it and its temporary name fit every file system whatever the image's name.
std::string JournalName(const std::string& image);
// The bitmap rendered from an item's label artwork, in .work/: ".label-" + 16 hex digits of
// SHA-256(image) + ("-" + disc for a disc of a folder, disc > 0) + ".bmp".
std::string RenderedLabelName(const std::string& image, int disc);
// The journal's file name of the item a RenderedLabelName (or its temporary file) belongs to;
// "" for any other name.
std::string JournalNameOfRenderedLabel(const std::string& name);
// name itself when it has at most maxBytes bytes; else its start (cut on a UTF-8 character
// boundary), "~", 8 hex digits of SHA-256(name) and its end (the last extension, and suffix
// when name ends in it), at most maxBytes in all. Two names that differ give different results.
std::string FitName(const std::string& name, size_t maxBytes = kDefaultNameMax);
// The receipt's name beside image in a final folder: FitName(image + ".json").
std::string ReceiptNameOf(const std::string& image, size_t maxBytes = kDefaultNameMax);

}  // namespace tavonet::hotfolder

#endif  // TAVONET_TOOLS_HOTFOLDER_FOLDER_LAYOUT_H
