// SPDX-License-Identifier: GPL-2.0-or-later
// Reading one disc's image from libisofs, hashed as it goes.
#include "disc_image.h"

#include <algorithm>

namespace tavonet::discimage {

DiscImage::DiscImage(const FolderPlan& plan, int disc)
    : plan_(plan), layout_(plan.Layout(disc)), facts_(plan.Facts(disc)) {
  Start();
}

DiscImage::~DiscImage() {
  // The writer thread stops (and is waited for) before the state it writes into goes.
  image_.reset();
}

void DiscImage::Start() {
  image_.reset();
  state_ = std::make_unique<ImageReadState>(plan_.Tree());
  digest_ = std::make_unique<Sha256Digest>();
  delivered_ = 0;
  finished_ = false;
  error_.clear();
  image_ = std::make_unique<ImageLayout>(layout_, state_.get());
  if (!image_->Ok()) {
    error_ = image_->Error();
  } else if (image_->Size() != facts_.imageBytes) {
    error_ = "the image came out at " + std::to_string(image_->Size()) + " bytes, not the " +
             std::to_string(facts_.imageBytes) + " laid out";
  }
}

bool DiscImage::Rewind() {
  Start();
  return Ok();
}

ssize_t DiscImage::Read(char* buffer, size_t max) {
  if (!error_.empty()) return -1;
  const uint64_t size = facts_.imageBytes;
  if (delivered_ == size) {
    if (finished_) return 0;
    // The last file's check runs after its last byte was handed over: wait for the writer.
    const bool ended = image_->WriterEndedAtSize();
    if (state_->Failed()) {
      error_ = state_->Failure();
    } else if (!ended) {
      error_ = "the image came out longer than its " + std::to_string(size) + " bytes";
    } else if (state_->ManifestHash().empty()) {
      error_ = "the manifest was not written whole";
    }
    if (!error_.empty()) return -1;
    facts_.imageSha256 = HexOf(digest_->Finish());
    facts_.manifestSha256 = state_->ManifestHash();
    finished_ = true;
    return 0;
  }
  // No more than ReadExact hands out at once.
  const size_t want =
      static_cast<size_t>(std::min<uint64_t>({max, size - delivered_, kLargestRead}));
  if (want == 0) return 0;
  const bool got = image_->ReadExact(reinterpret_cast<unsigned char*>(buffer), want);
  // A failure found by the writer thread is seen before the bytes it spoiled go out.
  if (state_->Failed()) {
    error_ = state_->Failure();
  } else if (!got) {
    error_ = "the image ended after " + std::to_string(delivered_) + " of its " +
             std::to_string(size) + " bytes";
  }
  if (!error_.empty()) return -1;
  digest_->Update(buffer, want);
  delivered_ += want;
  return static_cast<ssize_t>(want);
}

}  // namespace tavonet::discimage
