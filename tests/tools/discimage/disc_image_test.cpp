// SPDX-License-Identifier: GPL-2.0-or-later
// A disc's image as a stream: every byte whatever the reader's piece size (libisofs drops a
// short last piece it is asked for), the SHA-256 of what was read, a file that changes before
// or while it is read ending the image with its path, and an image read again or dropped
// half-way.
#include "discimage/disc_image.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <unistd.h>

#include <cstdio>
#include <functional>

#include "folder_fixture.h"

namespace tavonet::discimage::testing {
namespace {

class DiscImageTest : public FolderFixture {};

TEST_F(DiscImageTest, EveryByteComesWhateverThePieceSize) {
  // Sizes that are multiples of neither 2 KiB nor the 64 KiB upload piece.
  Write("a", 1);
  Write("b", 2047, 2);
  Write("c", 2049, 3);
  Folder("d");
  Write("d/e", 65537, 4);
  Write("d/f", 300001, 5);
  const FolderPlan plan(dir_, ImageOptions{});
  ASSERT_TRUE(plan.Ok()) << plan.Error();
  ASSERT_EQ(plan.DiscCount(), 1);
  const uint64_t size = plan.Facts(1).imageBytes;
  ASSERT_NE(size % 65536, 0u) << "the image must not be a whole number of upload pieces";
  std::string first;
  for (const size_t piece : {size_t{65536}, size_t{2048}, size_t{65537}, size_t{7}, size_t{4 << 20}}) {
    SCOPED_TRACE(piece);
    DiscImage image(plan, 1);
    ASSERT_TRUE(image.Ok()) << image.Error();
    EXPECT_EQ(image.Size(), size);
    const std::string bytes = ReadAll(image, piece);
    EXPECT_EQ(bytes.size(), size);
    char more = 0;
    EXPECT_EQ(image.Read(&more, 1), 0) << "a second end";
    EXPECT_EQ(image.Facts().imageSha256, Sha256Hex(bytes));
    EXPECT_EQ(image.Facts().manifestSha256.size(), 64u);
    if (first.empty()) first = bytes;
    // Every reading of a plan gives the same bytes.
    EXPECT_TRUE(bytes == first);
  }
}

TEST_F(DiscImageTest, AFileThatChangesEndsTheImageWithItsPath) {
  struct Case {
    const char* name;
    bool whileRead;  // changed once its reading began (else after the walk, before any read)
    std::function<void(FolderFixture&)> change;
    const char* says;
  };
  const auto append = [](FolderFixture& f) {
    std::FILE* file = std::fopen(f.Path("big").c_str(), "ab");
    std::fputs("more", file);
    std::fclose(file);
  };
  const auto shrink = [](FolderFixture& f) { ASSERT_EQ(::truncate(f.Path("big").c_str(), 1000), 0); };
  const auto rewrite = [](FolderFixture& f) {
    const int fd = ::open(f.Path("big").c_str(), O_WRONLY);
    ASSERT_EQ(::pwrite(fd, "x", 1, 5), 1);
    ::close(fd);
  };
  const Case cases[] = {
      {"grew before", false, append, "changed since the folder was read"},
      {"shrank before", false, shrink, "changed since the folder was read"},
      {"written to before", false, rewrite, "was written to since the folder was read"},
      {"replaced before", false,
       [](FolderFixture& f) {
         f.Write("new", 100);
         ASSERT_EQ(::rename(f.Path("new").c_str(), f.Path("big").c_str()), 0);
       },
       "was replaced"},
      {"removed before", false, [](FolderFixture& f) { ::unlink(f.Path("big").c_str()); },
       "vanished while its image was made"},
      {"folder removed before", false, [](FolderFixture& f) { RemoveTree(f.dir_); },
       "vanished while its image was made"},
      {"grew while read", true, append, "changed while its image was made"},
      {"shrank while read", true, shrink, "shrank while its image was made"},
      {"written to while read", true, rewrite, "was written to while its image was made"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    RemoveTree(dir_);
    Folder("");
    // Larger than libisofs's 2 MiB buffer, so that its reading is still under way after the
    // first MiB of the image was read; the other file comes after it.
    Write("big", 8 << 20);
    Write("later", 5000, 2);
    const FolderPlan plan(dir_, ImageOptions{});
    ASSERT_TRUE(plan.Ok()) << plan.Error();
    if (!c.whileRead) c.change(*this);
    DiscImage image(plan, 1);
    ASSERT_TRUE(image.Ok()) << image.Error();
    std::string buffer(65536, '\0');
    if (c.whileRead) {
      while (image.Delivered() < (1u << 20)) ASSERT_GT(image.Read(buffer.data(), buffer.size()), 0);
      c.change(*this);
    }
    ssize_t n = 0;
    while ((n = image.Read(buffer.data(), buffer.size())) > 0) {
    }
    EXPECT_EQ(n, -1);
    EXPECT_EQ(image.Read(buffer.data(), buffer.size()), -1) << "an image that failed stays failed";
    const std::string path = c.name == std::string("folder removed before") ? dir_ : Path("big");
    EXPECT_NE(image.Error().find(path), std::string::npos) << image.Error();
    EXPECT_NE(image.Error().find(c.says), std::string::npos) << image.Error();
    EXPECT_TRUE(image.Facts().imageSha256.empty());
  }
}

TEST_F(DiscImageTest, ReadAgainFromTheStartOrDroppedHalfWay) {
  Write("big", 6 << 20);
  Write("small", 3000, 2);
  const FolderPlan plan(dir_, ImageOptions{});
  ASSERT_TRUE(plan.Ok()) << plan.Error();
  DiscImage image(plan, 1);
  std::string buffer(65536, '\0');
  while (image.Delivered() < (1u << 20)) ASSERT_GT(image.Read(buffer.data(), buffer.size()), 0);
  ASSERT_TRUE(image.Rewind());
  EXPECT_EQ(image.Delivered(), 0u);
  const std::string again = ReadAll(image, 65536);
  DiscImage fresh(plan, 1);
  EXPECT_TRUE(again == ReadAll(fresh, 1 << 20));
  EXPECT_EQ(image.Facts().imageSha256, fresh.Facts().imageSha256);

  // Dropped with libisofs's writer waiting on a full buffer: it is stopped, not waited out
  // (a hang here ends the test by its time-out).
  DiscImage dropped(plan, 1);
  ASSERT_GT(dropped.Read(buffer.data(), buffer.size()), 0);
}

}  // namespace
}  // namespace tavonet::discimage::testing
