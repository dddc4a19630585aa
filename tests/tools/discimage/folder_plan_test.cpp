// SPDX-License-Identifier: GPL-2.0-or-later
// A folder's plan: what is refused (with the path), what is skipped (with a note), and a span
// whose discs each stay within the capacity, files whole and in folder order.
#include "discimage/folder_plan.h"

#include <gtest/gtest.h>

#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <cstring>
#include <functional>
#include <random>

#include "discimage/disc_image.h"
#include "discimage/manifest.h"
#include "folder_fixture.h"

namespace tavonet::discimage::testing {
namespace {

// Fills real folders on disk, builds a FolderPlan over each and checks what the plan reports. The
// plan reads the folder as it is constructed, so each test puts its files in place first. Ok() and
// Error() tell whether planning worked, and the tests ask for notes, facts and layouts only of
// plans that did. Where the plan's promises need proof, a DiscImage is made from it and read to
// its end, and the length is compared with the size announced.
class FolderPlanTest : public FolderFixture {};

TEST_F(FolderPlanTest, RefusesWhatCannotGoOnADiscWithItsPath) {
  struct Case {
    const char* name;
    std::function<std::string(FolderFixture&)> make;  // the folder to plan
    ImageOptions options;
    const char* says;
  };
  ImageOptions small;
  small.discBytes = 1 << 20;
  ImageOptions badId;
  badId.volumeId = "not ok";
  const Case cases[] = {
      {"a file", [](FolderFixture& f) { f.Write("file", 10); return f.Path("file"); }, {},
       "is not a folder"},
      {"nothing", [](FolderFixture& f) { return f.Path("missing"); }, {}, "No such file"},
      {"the manifest's name taken",
       [](FolderFixture& f) {
         // The name comes from the constant itself, so this case still collides if the manifest is
         // ever renamed.
         f.Write(kManifestName, 10);
         return f.dir_;
       },
       {}, "is in the way"},
      {"a file larger than a disc",
       [](FolderFixture& f) {
         f.Write("small", 10);
         // 1536 KiB is 1572864 bytes, more than the 1048576 of one disc in small. Files are kept
         // whole, so adding discs cannot make room for it.
         f.Write("huge", 1536 << 10);
         return f.dir_;
       },
       small, "huge does not fit on one disc: 1572864 bytes"},
      {"a volume id that is none", [](FolderFixture& f) { return f.dir_; }, badId, "--volume-id"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    RemoveTree(dir_);
    // Path("") is the folder itself, so this makes it anew and no case sees the files of the one
    // before.
    Folder("");
    const FolderPlan plan(c.make(*this), c.options);
    EXPECT_FALSE(plan.Ok());
    EXPECT_NE(plan.Error().find(c.says), std::string::npos) << plan.Error();
  }
}

TEST_F(FolderPlanTest, SkipsWhatIsNoFileWithANoteAndNeverOpensIt) {
  Write("file", 10);
  ASSERT_EQ(::mkfifo(Path("fifo").c_str(), 0644), 0);
  const int sock = ::socket(AF_UNIX, SOCK_STREAM, 0);
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  // The zeroed address and the limit one short of the array keep the path terminated.
  std::strncpy(address.sun_path, Path("socket").c_str(), sizeof address.sun_path - 1);
  // Binding is what creates the socket's entry in the folder; nothing has to listen on it.
  ASSERT_EQ(::bind(sock, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
  Folder("sub");
  ASSERT_EQ(::symlink("../file", Path("sub/link").c_str()), 0);
  ASSERT_EQ(::symlink("nothing", Path("sub/dangling").c_str()), 0);
  // From inside sub, ".." is the folder being planned, so a walk that followed this link blindly
  // would come round to sub without end.
  ASSERT_EQ(::symlink("..", Path("sub/up").c_str()), 0);

  const FolderPlan links(dir_, ImageOptions{});
  ASSERT_TRUE(links.Ok()) << links.Error();
  std::vector<std::string> notes;
  for (const WalkNote& n : links.Notes()) notes.push_back(n.path + ": " + n.why);
  EXPECT_EQ(notes, (std::vector<std::string>{"fifo: skipped: a FIFO", "socket: skipped: a socket"}));
  EXPECT_EQ(links.Facts(1).files, 1u);  // the links are links

  ImageOptions follow;
  follow.followLinks = true;
  const FolderPlan followed(dir_, follow);
  ASSERT_TRUE(followed.Ok()) << followed.Error();
  notes.clear();
  for (const WalkNote& n : followed.Notes()) notes.push_back(n.path + ": " + n.why);
  EXPECT_EQ(notes, (std::vector<std::string>{
                       "fifo: skipped: a FIFO", "socket: skipped: a socket",
                       "sub/dangling: skipped: a symbolic link to nothing",
                       "sub/up: skipped: a symbolic link to a folder that holds it"}));
  EXPECT_EQ(followed.Facts(1).files, 2u);  // sub/link is the file it points at
  // Nothing waits on the FIFO: the image is made whole.
  DiscImage image(followed, 1);
  // Opening a FIFO for reading normally blocks until a writer comes, and there is none here, so an
  // attempt would hang this read.
  EXPECT_EQ(ReadAll(image, 1 << 20).size(), image.Size());
  ::close(sock);
}

TEST_F(FolderPlanTest, ASpanKeepsEachDiscWithinItsCapacityFilesWholeInFolderOrder) {
  // The fixed seed gives the same sizes in each run, from 10000 to 299999 bytes, so the split into
  // discs can be repeated.
  std::mt19937 random(7);
  int files = 0;
  for (const char* sub : {"a", "b", "b/c", "d"}) {
    Folder(sub);
    for (int i = 0; i < 10; ++i, ++files) {
      Write(std::string(sub) + "/f" + std::to_string(i), 10000 + random() % 290000, i);
    }
  }
  ImageOptions options;
  options.discBytes = 1 << 20;
  options.volumeId = "SET";
  const FolderPlan plan(dir_, options);
  ASSERT_TRUE(plan.Ok()) << plan.Error();
  ASSERT_GT(plan.DiscCount(), 3);
  uint64_t counted = 0;
  uint32_t next = 0;
  for (int disc = 1; disc <= plan.DiscCount(); ++disc) {
    SCOPED_TRACE(disc);
    const DiscFacts& facts = plan.Facts(disc);
    EXPECT_EQ(facts.disc, disc);
    EXPECT_EQ(facts.discs, plan.DiscCount());
    EXPECT_EQ(facts.volumeId, "SET_" + std::to_string(disc));
    EXPECT_LE(facts.imageBytes, options.discBytes);
    EXPECT_GT(facts.files, 0u);
    counted += facts.files;
    // A layout is a range of tree entries whose end is not included. Starting at 0, with each
    // first equal to the previous end and the last end equal to the entry count, the ranges leave
    // no gap and no overlap.
    const DiscLayout layout = plan.Layout(disc);
    EXPECT_EQ(layout.first, next) << "discs follow each other in folder order";
    next = layout.end;
    DiscImage image(plan, disc);
    EXPECT_EQ(ReadAll(image, 65536).size(), facts.imageBytes);
  }
  EXPECT_EQ(next, plan.Tree().Entries().size());
  EXPECT_EQ(counted, static_cast<uint64_t>(files));
}

}  // namespace
}  // namespace tavonet::discimage::testing
