// SPDX-License-Identifier: GPL-2.0-or-later
// The label of one item of the hot folder (an image, or one disc of a folder), made before its
// upload for the server it goes to: a BMP goes up as it is; PNG, JPEG, SVG and PDF artwork is
// rendered by the label library with the item's fields at that server's look, checked, and
// written into .work/ (RenderedLabelName), so that the bitmap sent, after a restart too, is the
// one that was checked. A template that shows {sha256} is made with a stand-in before the upload
// and again with the image's SHA-256 once every byte of it was sent.
#ifndef TAVONET_TOOLS_HOTFOLDER_ITEM_LABEL_H
#define TAVONET_TOOLS_HOTFOLDER_ITEM_LABEL_H

#include <cstdint>
#include <optional>
#include <string>

#include "events.h"
#include "journal.h"
#include "mover.h"
#include "settings.h"

namespace tavonet::hotfolder {

// What an item's fields say of it beyond its journal (name, copies, server).
struct ItemFacts {
  uint64_t bytes = 0;             // {size}: the image's size, or the disc image's
  int disc = 1;                   // {disc}, {discs}: 1 and 1 for an image
  int discs = 1;
  std::string volumeId;           // {volume_id}: a disc's
  std::optional<uint64_t> files;  // {files}: the files a disc holds
};

class ItemLabel {
 public:
  // None of the references is owned; all outlive the object.
  ItemLabel(const Settings& settings, const Mover& mover, const Events& events);

  // Makes the label of entry (entry.label set) for the server entry.server names: its format,
  // and, once the bitmap to send is final, its sha256 and bytes (a rendered one written into
  // .work/). False with *why ("its label disc.svg names {title}, for which no value is given
  // (...)") when it cannot be read, made or written.
  bool Prepare(JournalEntry& entry, const ItemFacts& item, std::string* why);
  // After Prepare: whether the label shows {sha256}, so that Finish makes it once known.
  bool WaitsForImageHash() const { return waitsForHash_; }
  // Makes the label again with the image's SHA-256 (64 hex digits) and writes it. False with *why.
  bool Finish(JournalEntry& entry, const ItemFacts& item, const std::string& imageSha256,
              std::string* why);
  // Whether the label of entry could be made for item, nothing written: "" or why not.
  std::string Problem(const JournalEntry& entry, const ItemFacts& item) const;

 private:
  struct Made;
  Made Make(const JournalEntry& entry, const ItemFacts& item, const std::string& imageSha256) const;
  bool Keep(JournalEntry& entry, const Made& made, int disc, std::string* why) const;

  const Settings& settings_;
  const Mover& mover_;
  const Events& events_;
  bool waitsForHash_ = false;
};

// The disc of entry a rendered label belongs to: its folder's current disc, 0 for an image.
int LabelDiscOf(const JournalEntry& entry);
// The file that goes up as entry's label: the bitmap rendered into .work/, else the artwork.
std::string LabelFileOf(const Mover& mover, const JournalEntry& entry);
// Removes entry's rendered bitmap from .work/, if any.
void RemoveRenderedLabel(const Mover& mover, const JournalEntry& entry);

}  // namespace tavonet::hotfolder

#endif  // TAVONET_TOOLS_HOTFOLDER_ITEM_LABEL_H
