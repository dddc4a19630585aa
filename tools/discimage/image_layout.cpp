// SPDX-License-Identifier: GPL-2.0-or-later
// A disc's libisofs image tree, its write options and its burn source.
#include "image_layout.h"

#include <algorithm>
#include <cstdio>
#include <ctime>
#include <unordered_map>

namespace tavonet::discimage {
namespace {

// What the end check asks for: one sector more than the image has.
constexpr size_t kEndCheckBytes = 2048;

std::string IsoFailure(const char* what, int code) {
  char text[160];
  std::snprintf(text, sizeof text, "libisofs could not %s (error 0x%08X)", what,
                static_cast<unsigned>(code));
  return text;
}

// The volume's creation time as ISO 9660 writes it: YYYYMMDDhhmmss and centiseconds, UTC.
std::string VolumeTime(int64_t date) {
  const time_t t = static_cast<time_t>(date);
  struct tm utc {};
  gmtime_r(&t, &utc);
  char text[32];
  std::strftime(text, sizeof text, "%Y%m%d%H%M%S00", &utc);
  return text;
}

time_t Seconds(int64_t ns) { return static_cast<time_t>(ns / 1000000000); }

// Permissions, owner and times of a node: owner and group 0 (a disc's readers have other
// users), and with a reproducible image every time the image's date.
void SetAttributes(IsoNode* node, const FolderEntry& e, const DiscLayout& disc) {
  iso_node_set_permissions(node, static_cast<mode_t>(e.mode));
  iso_node_set_uid(node, 0);
  iso_node_set_gid(node, 0);
  const time_t date = static_cast<time_t>(disc.date);
  iso_node_set_mtime(node, disc.reproducible ? date : Seconds(e.mtimeNs));
  iso_node_set_atime(node, disc.reproducible ? date : Seconds(e.atimeNs));
  iso_node_set_ctime(node, disc.reproducible ? date : Seconds(e.ctimeNs));
}

}  // namespace

ImageLayout::ImageLayout(const DiscLayout& disc, ImageReadState* state) {
  if (!Build(disc, state) && error_.empty()) error_ = "libisofs could not lay the image out";
}

ImageLayout::~ImageLayout() {
  if (source_ != nullptr) {
    const bool cancellable =
        source_->read == nullptr && source_->version >= 1 && source_->cancel != nullptr;
    if (!ended_ && cancellable) {
      source_->cancel(source_);
    }
    ReleaseBurnSource(source_);
  }
  if (image_ != nullptr) iso_image_unref(image_);
}

bool ImageLayout::Build(const DiscLayout& disc, ImageReadState* state) {
  std::mutex& lock = LibisofsLock();
  const FolderTree& tree = *disc.tree;
  const std::vector<FolderEntry>& entries = tree.Entries();
  if (int r = iso_image_new(disc.volumeId.c_str(), &image_); r < 0) {
    error_ = IsoFailure("start an image", r);
    return false;
  }
  char application[] = "TAVONET";
  iso_image_set_application_id(image_, application);
  // No ACLs or extended attributes: the nodes are made here, not read from the folder.
  iso_image_set_ignore_aclea(image_, 3);

  IsoDir* root = iso_image_get_root(image_);
  SetAttributes(reinterpret_cast<IsoNode*>(root), entries[0], disc);
  std::unordered_map<uint32_t, IsoDir*> dirs = {{0, root}};
  // The directory node of entry index, made with the folders above it when missing.
  const auto dirOf = [&](uint32_t index, auto& self) -> IsoDir* {
    if (auto it = dirs.find(index); it != dirs.end()) return it->second;
    IsoDir* parent = self(entries[index].parent, self);
    if (parent == nullptr) return nullptr;
    IsoDir* dir = nullptr;
    if (int r = iso_image_add_new_dir(image_, parent, entries[index].name.c_str(), &dir); r < 0) {
      error_ = IsoFailure(("add the folder " + tree.PathOf(index)).c_str(), r);
      return nullptr;
    }
    SetAttributes(reinterpret_cast<IsoNode*>(dir), entries[index], disc);
    dirs[index] = dir;
    return dir;
  };
  for (uint32_t i = std::max<uint32_t>(disc.first, 1); i < disc.end; ++i) {
    const FolderEntry& e = entries[i];
    if (e.kind == EntryKind::kDirectory) {
      if (dirOf(i, dirOf) == nullptr) return false;
      continue;
    }
    IsoDir* parent = dirOf(e.parent, dirOf);
    if (parent == nullptr) return false;
    IsoNode* node = nullptr;
    int r = 0;
    if (e.kind == EntryKind::kFile) {
      IsoStream* stream = NewFileStream(state, tree, i);
      IsoFile* file = nullptr;
      r = iso_image_add_new_file(image_, parent, e.name.c_str(), stream, &file);
      if (r < 0) iso_stream_unref(stream);
      node = reinterpret_cast<IsoNode*>(file);
      // Data in folder order: libisofs writes higher weights first.
      if (r >= 0) iso_node_set_sort_weight(node, static_cast<int>(disc.end - i));
    } else {
      IsoSymlink* link = nullptr;
      r = iso_image_add_new_symlink(image_, parent, e.name.c_str(), e.target.c_str(), &link);
      node = reinterpret_cast<IsoNode*>(link);
    }
    if (r < 0) {
      error_ = IsoFailure(("add " + tree.PathOf(i)).c_str(), r);
      return false;
    }
    SetAttributes(node, e, disc);
  }
  // The manifest, last of all data: its lines need the hashes of every file before it.
  {
    IsoStream* stream = NewManifestStream(state, disc.manifest, disc.manifestBytes);
    IsoFile* file = nullptr;
    const int r = iso_image_add_new_file(image_, root, kManifestName, stream, &file);
    if (r < 0) {
      iso_stream_unref(stream);
      error_ = IsoFailure("add the manifest", r);
      return false;
    }
    FolderEntry attributes = entries[0];
    attributes.mode = 0444;
    SetAttributes(reinterpret_cast<IsoNode*>(file), attributes, disc);
    iso_node_set_sort_weight(reinterpret_cast<IsoNode*>(file), -1);
  }

  IsoWriteOpts* opts = nullptr;
  if (int r = iso_write_opts_new(&opts, 0); r < 0) {
    error_ = IsoFailure("make write options", r);
    return false;
  }
  std::string uuid = VolumeTime(disc.date);
  iso_write_opts_set_iso_level(opts, 3);  // files of 4 GiB and more, whole
  iso_write_opts_set_rockridge(opts, 1);
  iso_write_opts_set_joliet(opts, 1);
  // Rock Ridge as RRIP 1.10: no file serial numbers, which libisofs hands out in an order that
  // follows where its nodes lie in memory, so that an image of one folder is the same bytes on
  // every run. Hard links still share one copy of their data.
  iso_write_opts_set_rrip_version_1_10(opts, 1);
  iso_write_opts_set_rrip_1_10_px_ino(opts, 0);
  // Deep and long paths as they are, where readers of today find them; relocating deep folders
  // would hide them from some readers.
  iso_write_opts_set_allow_deep_paths(opts, 1);
  iso_write_opts_set_allow_longer_paths(opts, 1);
  iso_write_opts_set_joliet_longer_paths(opts, 1);
  iso_write_opts_set_dir_rec_mtime(opts, 7);  // records carry the files' times, not the image's
  iso_write_opts_set_sort_files(opts, 1);
  iso_write_opts_set_always_gmt(opts, 1);
  iso_write_opts_set_replace_mode(opts, 0, 0, 0, 0);
  iso_write_opts_set_pvd_times(opts, static_cast<time_t>(disc.date), static_cast<time_t>(disc.date),
                               0, 0, uuid.data());
  if (state == nullptr) iso_write_opts_set_will_cancel(opts, 1);
  int r = 0;
  {
    std::lock_guard<std::mutex> guard(lock);
    time_t now = static_cast<time_t>(disc.date);
    iso_nowtime(&now, 1);
    r = iso_image_create_burn_source(image_, opts, &source_);
    iso_nowtime(&now, 2);
  }
  iso_write_opts_free(opts);
  if (r < 0) {
    source_ = nullptr;
    error_ = IsoFailure("lay the image out", r);
    return false;
  }
  const off_t size = source_->get_size(source_);
  if (size <= 0) {
    error_ = "libisofs gave the image no size";
    return false;
  }
  size_ = static_cast<uint64_t>(size);
  return true;
}

bool ImageLayout::ReadExact(unsigned char* buffer, size_t count) {
  if (source_ == nullptr || count == 0 || count > kLargestRead) return false;
  const auto read = source_->read != nullptr ? source_->read : source_->read_xt;
  return read(source_, buffer, static_cast<int>(count)) == static_cast<int>(count);
}

bool ImageLayout::WriterEndedAtSize() {
  if (source_ == nullptr) return false;
  unsigned char extra[kEndCheckBytes];
  const auto read = source_->read != nullptr ? source_->read : source_->read_xt;
  ended_ = read(source_, extra, sizeof extra) == 0;
  return ended_;
}

}  // namespace tavonet::discimage
