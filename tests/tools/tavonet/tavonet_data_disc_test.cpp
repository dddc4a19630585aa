// SPDX-License-Identifier: GPL-2.0-or-later
// Folders as data discs through the tool, checked by readers nobody here wrote: osirrox
// extracts each image and diff compares it with the folder, bsdtar lists it, isoinfo reads its
// Joliet and Rock Ridge names. An image of one date is the same bytes however it is made and
// whatever the copy of the folder; a span's images each fit the medium and together hold every
// file once; bad input gives one line and its exit status; a burn sends the bytes tavonet image
// writes, one job per disc, and a file changed during it ends that disc unfinished.
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <functional>
#include <map>
#include <set>
#include <thread>

#include "folder_files.h"
#include "tool_fixture.h"

namespace tavonet::testing {
namespace {

using nlohmann::json;

// One test gives this same instant again as the --date string 2023-11-14T22:13:20Z and looks for
// "Nov 14 2023" in a listing, so changing this number means changing both of those too.
constexpr char kEpoch[] = "1700000000";  // 2023-11-14T22:13:20Z

// Lines of standard error that the tool wrote ("tavonet: ...").
std::vector<std::string> ToolLines(const std::string& err) {
  std::vector<std::string> out;
  for (const std::string& line : Lines(err)) {
    // With 0 as its last argument rfind tries the start of the line only, which makes this a
    // prefix test: a line that has "tavonet:" further in is not counted.
    if (line.rfind("tavonet:", 0) == 0) out.push_back(line);
  }
  return out;
}

bool Has(const std::string& text, const std::string& part) {
  return text.find(part) != std::string::npos;
}

// A reader of images that is not ours, by its Debian path.
ProcessResult Reader(const std::vector<std::string>& argv) {
  // access does not search PATH, so argv[0] must be a full path. A missing program is recorded as
  // a failure that names it, and the caller goes on with an empty result.
  if (::access(argv[0].c_str(), X_OK) != 0) {
    ADD_FAILURE() << argv[0] << " is missing (scripts/install-deps installs it)";
    return {};
  }
  return RunProcess(argv, {}, 60.0);
}

// The regular files below dir, relative, sorted.
std::vector<std::string> FilesBelow(const std::string& dir, const std::string& prefix = "") {
  std::vector<std::string> out;
  std::unique_ptr<DIR, int (*)(DIR*)> d(::opendir(dir.c_str()), ::closedir);
  if (!d) return out;
  while (const dirent* e = ::readdir(d.get())) {
    const std::string name = e->d_name;
    if (name == "." || name == "..") continue;
    // Zeroed first, so a name that disappears between readdir and lstat has mode 0 and is passed
    // over. One test lists a folder while the tool is writing in it. lstat also keeps the
    // recursion from following a link out of the tree.
    struct stat st {};
    ::lstat((dir + "/" + name).c_str(), &st);
    if (S_ISDIR(st.st_mode)) {
      for (const std::string& f : FilesBelow(dir + "/" + name, prefix + name + "/")) out.push_back(f);
    } else if (S_ISREG(st.st_mode)) {
      out.push_back(prefix + name);
    }
  }
  // readdir promises no order. The outermost call sorts the whole relative paths, so callers can
  // compare the result with a fixed list.
  std::sort(out.begin(), out.end());
  return out;
}

// Owns one temporary folder per test and removes it in the destructor, so it goes even when an
// ASSERT ends the test early. The members are public because the change functions of a later test
// call In through a DataDiscTest reference, which protected access would not allow from the
// derived test class.
class DataDiscTest : public ::testing::Test {
 public:
  DataDiscTest() : base_(MakeTempDir()) {}
  ~DataDiscTest() override { RemoveTree(base_); }

  std::string In(const std::string& relative) const { return base_ + "/" + relative; }
  // The parent must exist already, since mkdir makes one level only. The result is not checked
  // here: a folder that could not be made shows up when a file is written in it.
  void Folder(const std::string& relative) const { ::mkdir(In(relative).c_str(), 0755); }
  // A failed ASSERT leaves this helper only, so the calling test is marked as failed but still
  // runs on.
  void File(const std::string& relative, size_t size, unsigned seed = 1) const {
    ASSERT_TRUE(WriteSeededFile(In(relative), size, seed)) << relative;
  }
  // osirrox's copy of the image's tree, in a folder of its own.
  std::string Extract(const std::string& image, const std::string& into) const {
    const ProcessResult r = Reader({"/usr/bin/osirrox", "-indev", image, "-extract", "/", In(into)});
    // EXPECT and not ASSERT, because a fatal assertion can only stand in a function that returns
    // void.
    EXPECT_EQ(r.exitCode, 0) << r.err;
    return In(into);
  }
  json Manifest(const std::string& image, const std::string& into) const {
    const ProcessResult r = Reader({"/usr/bin/osirrox", "-indev", image, "-extract",
                                    "/TAVONET-MANIFEST.json", In(into)});
    EXPECT_EQ(r.exitCode, 0) << r.err;
    // With false as the last argument, text that is not JSON gives a discarded value and no
    // exception. Callers therefore check is_object() before they use the result.
    return json::parse(ReadFileText(In(into)), nullptr, false);
  }

  std::string base_;
};

TEST_F(DataDiscTest, OtherReadersFindTheWholeFolderInItsImage) {
  Folder("My Folder");
  const std::string dir = In("My Folder");
  // Sizes that are no multiple of 2 KiB or of the 64 KiB upload piece.
  File("My Folder/a.txt", 1);
  // 2049 is one byte more than a 2048-byte sector, and 65539 is three more than 65536, so the last
  // sector or piece holds only a few bytes of the file and the rest must not be mistaken for
  // content.
  File("My Folder/b.bin", 2049, 2);
  File("My Folder/c.bin", 65539, 3);
  // A second name for the inode of b.bin, not a copy. It still counts as a file of its own in the
  // total of 13 and in the manifest.
  ASSERT_EQ(::link((dir + "/b.bin").c_str(), (dir + "/hard.bin").c_str()), 0);
  {
    // 3 MiB with a hole between its first and last bytes.
    const int fd = ::open((dir + "/sparse.img").c_str(), O_WRONLY | O_CREAT, 0644);
    ASSERT_EQ(::pwrite(fd, "start", 5, 0), 5);
    // The write ends at 3145728 + 2 + 3 = 3145733 bytes; what lies between the two writes reads as
    // zeros, and the extracted copy must have the same bytes there.
    ASSERT_EQ(::pwrite(fd, "end", 3, (3 << 20) + 2), 3);
    ::close(fd);
  }
  File("My Folder/.hidden", 10, 4);
  // ISO 9660 puts a version such as ;1 after a file name. A name that really ends that way shows
  // whether the ending survives as part of the name.
  File("My Folder/odd;1", 11, 5);
  // This name and the next differ in case only. Basic ISO 9660 names are upper case, where the two
  // would clash, so both must come back through the extensions with their own contents.
  File("My Folder/Readme.txt", 12, 6);
  File("My Folder/README.TXT", 13, 7);
  File("My Folder/empty", 0);
  Folder("My Folder/empty folder");
  // 70 characters are already past Joliet's 64, and the two names built on the stem differ only
  // after it. Cutting both at 64 would make them equal, so the shortening has to tell them apart.
  const std::string stem(70, 'n');
  File("My Folder/" + stem + "-first.txt", 14, 8);
  File("My Folder/" + stem + "-second.txt", 15, 9);
  ASSERT_EQ(::symlink("a.txt", (dir + "/link").c_str()), 0);
  ASSERT_EQ(::symlink("/nowhere/at/all", (dir + "/dangling").c_str()), 0);
  ASSERT_EQ(::mkfifo((dir + "/fifo").c_str(), 0644), 0);
  std::string deep = "My Folder";
  // 25 levels go beyond the 8 of basic ISO 9660, and the path grows by 23 or 24 characters a level
  // to about 600, beyond that standard's 255 as well.
  for (int level = 0; level < 25; ++level) {
    deep += "/level-" + std::to_string(level) + "-of-a-deep-tree";
    Folder(deep);
  }
  File(deep + "/bottom.txt", 16, 10);

  const ProcessResult r = RunTool({"image", dir, "-o", In("out.iso")});
  ASSERT_EQ(r.exitCode, 0) << r.err;
  // The whole list is compared, so an extra warning fails the test as much as a missing one. None
  // of these three stops the image: the exit status above is still 0.
  EXPECT_EQ(ToolLines(r.err),
            (std::vector<std::string>{
                "tavonet: " + dir + "/fifo: skipped: a FIFO",
                "tavonet: " + dir + "/" + stem +
                    "-first.txt: Joliet holds 64 characters: Windows shows the name shortened",
                "tavonet: " + dir + "/" + stem +
                    "-second.txt: Joliet holds 64 characters: Windows shows the name shortened"}));
  // The volume is named after the folder, in upper case and with the space as an underscore. The
  // 13 files are the regular ones, with hard.bin and the empty file among them; the two symbolic
  // links, the FIFO and the manifest are not counted.
  EXPECT_TRUE(Has(r.out, "out.iso: volume MY_FOLDER, 13 files, ")) << r.out;

  // osirrox's extraction is the folder, less the FIFO, with the manifest.
  const std::string copy = Extract(In("out.iso"), "copy");
  // --no-dereference compares links by their targets, without which the dangling one would be an
  // error. diff exits with 1 here because two differences are expected, so its lines are checked
  // and not its status.
  const ProcessResult diff = Reader({"/usr/bin/diff", "-r", "--no-dereference", dir, copy});
  EXPECT_EQ(Lines(diff.out), (std::vector<std::string>{"Only in " + copy + ": TAVONET-MANIFEST.json",
                                                       "Only in " + dir + ": fifo"}))
      << diff.out << diff.err;

  // bsdtar lists every entry; hard links as links.
  const ProcessResult tar = Reader({"/usr/bin/bsdtar", "-tvf", In("out.iso")});
  EXPECT_EQ(tar.exitCode, 0) << tar.err;
  // Either name may be stored first, and bsdtar shows the later one as the link, so both
  // directions are accepted.
  EXPECT_TRUE(Has(tar.out, " hard.bin link to b.bin\n") || Has(tar.out, " b.bin link to hard.bin\n"))
      << tar.out;
  EXPECT_TRUE(Has(tar.out, " link -> a.txt\n")) << tar.out;
  // substr(10) drops "My Folder/", nine characters and a slash, to leave the path as it stands
  // inside the image.
  EXPECT_TRUE(Has(tar.out, " " + deep.substr(10) + "/bottom.txt\n")) << tar.out;
  EXPECT_TRUE(Has(tar.out, " odd;1\n")) << tar.out;

  // Joliet: every name of 64 characters or fewer, the two long ones still apart; Rock Ridge:
  // the names whole.
  const ProcessResult joliet = Reader({"/usr/bin/isoinfo", "-J", "-f", "-i", In("out.iso")});
  std::set<std::string> longNames;
  for (const std::string& path : Lines(joliet.out)) {
    // A line without a slash is taken whole, as npos + 1 wraps to 0.
    const std::string name = path.substr(path.find_last_of('/') + 1);
    // Joliet's 64 characters, the dot before an extension not counted, then ";1".
    EXPECT_LE(name.size(), 64u + 1 + 2) << path;
    // The first 40 characters pick out the two shortened names without relying on where they were
    // cut. Being a set, longNames would hold one entry if both had been cut to the same name.
    if (name.rfind(stem.substr(0, 40), 0) == 0) longNames.insert(name);
  }
  EXPECT_EQ(longNames.size(), 2u) << joliet.out;
  EXPECT_TRUE(Has(joliet.out, "/Readme.txt")) << joliet.out;
  EXPECT_TRUE(Has(joliet.out, "/README.TXT")) << joliet.out;
  const ProcessResult rock = Reader({"/usr/bin/isoinfo", "-R", "-f", "-i", In("out.iso")});
  EXPECT_TRUE(Has(rock.out, "/" + stem + "-second.txt\n")) << rock.out;
  EXPECT_TRUE(Has(rock.out, "/.hidden\n")) << rock.out;

  // The manifest names every file with its size and the SHA-256 of its bytes.
  const json manifest = json::parse(ReadFileText(copy + "/TAVONET-MANIFEST.json"), nullptr, false);
  ASSERT_TRUE(manifest.is_object());
  EXPECT_EQ(manifest.value("volume_id", ""), "MY_FOLDER");
  std::map<std::string, std::string> hashes;
  for (const json& file : manifest["files"]) {
    // A missing path or hash turns into an empty string, which then fails the comparison of the
    // two maps below.
    hashes[file.value("path", "")] = file.value("sha256", "");
    EXPECT_EQ(file.value("disc", 0), 1);
  }
  std::map<std::string, std::string> expected;
  // The expected map is built from the source folder and holds regular files only, so the
  // comparison also shows that links, the FIFO and the manifest itself are not listed under files.
  for (const std::string& file : FilesBelow(dir)) expected[file] = Sha256Hex(ReadFileText(dir + "/" + file));
  EXPECT_EQ(hashes, expected);

  // --follow-links stores the file a link points at, and skips one to nothing.
  const ProcessResult followed =
      RunTool({"image", dir, "-o", In("followed.iso"), "--follow-links", "--quiet"});
  ASSERT_EQ(followed.exitCode, 0) << followed.err;
  // The skipped link is reported even with --quiet.
  EXPECT_TRUE(Has(followed.err, dir + "/dangling: skipped: a symbolic link to nothing")) << followed.err;
  const std::string resolved = Extract(In("followed.iso"), "followed");
  struct stat st {};
  // lstat and not stat: stat would follow a link that was still a link and report the regular file
  // behind it.
  ASSERT_EQ(::lstat((resolved + "/link").c_str(), &st), 0);
  EXPECT_TRUE(S_ISREG(st.st_mode));
  EXPECT_EQ(ReadFileText(resolved + "/link"), ReadFileText(dir + "/a.txt"));
}

TEST_F(DataDiscTest, AFileOf4GiBAndMoreIsStoredWhole) {
  Folder("big");
  // Sparse: nothing of it is on the disk, and only the image's head is read.
  const int fd = ::open(In("big/huge.img").c_str(), O_WRONLY | O_CREAT, 0644);
  // 4 GiB is 4294967296 bytes, one more than a 32-bit size can hold. A size cut to 32 bits would
  // be listed as 405032705, so finding 4700000001 in the listing shows that the full length was
  // kept.
  ASSERT_EQ(::ftruncate(fd, 4700000001), 0);
  ::close(fd);
  File("big/small", 3);
  // The shell takes the tool's path as $0, the folder as $1 and the output file as $2, so no path
  // has to be quoted into the script. head leaves after 2 MiB, which ends the tool's output early.
  const ProcessResult r = RunProcess(
      {"/bin/sh", "-c",
       "\"$0\" image \"$1\" -o - --quiet | head -c 2097152 > \"$2\"", ToolPath(), In("big"),
       In("head.iso")},
      {}, 60.0);
  // The status of a pipeline is that of head, its last command, and says nothing of the tool. The
  // test asks only that the pipe ended in time and lets the listing prove the rest.
  ASSERT_TRUE(!r.timedOut) << r.err;
  // The directories come first: the head of the image holds them all.
  const ProcessResult listed =
      Reader({"/usr/bin/osirrox", "-indev", In("head.iso"), "-find", "/", "-exec", "lsdl"});
  EXPECT_TRUE(Has(listed.out, "4700000001")) << listed.out << listed.err;
  EXPECT_TRUE(Has(listed.out, "'/huge.img'")) << listed.out;
}

TEST_F(DataDiscTest, AnImageOfOneDateIsTheSameBytesFromAnyCopyOfTheFolder) {
  Folder("project");
  Folder("project/docs");
  File("project/docs/a.txt", 5000, 1);
  File("project/b.bin", 70001, 2);
  ASSERT_EQ(::symlink("docs/a.txt", In("project/link").c_str()), 0);
  const ProcessResult first =
      RunTool({"image", In("project"), "-o", In("first.iso"), "--quiet"}, {{"SOURCE_DATE_EPOCH", kEpoch}});
  ASSERT_EQ(first.exitCode, 0) << first.err;

  // A copy made later that keeps no times, other inodes: the same bytes, to standard output,
  // with the date given as --date.
  std::this_thread::sleep_for(std::chrono::milliseconds(1100));
  // The pause of 1.1 seconds puts the copy's times in a later second than the source's, so an
  // image that took over file times would differ even at a resolution of one second.
  ASSERT_EQ(Reader({"/bin/cp", "-r", In("project"), In("copy")}).exitCode, 0);
  // The volume name would otherwise come from the folder's name, here copy, and change the image.
  // --volume-id gives it the name that the first image took from its folder.
  const ProcessResult again =
      RunTool({"image", In("copy"), "-o", "-", "--date", "2023-11-14T22:13:20Z", "--volume-id",
               "project", "--quiet"},
              {{"SOURCE_DATE_EPOCH", std::nullopt}});
  ASSERT_EQ(again.exitCode, 0) << again.err;
  const std::string bytes = ReadFileText(In("first.iso"));
  EXPECT_EQ(again.out.size(), bytes.size());
  // Compared inside EXPECT_TRUE so that a failure does not print two binary images; the sizes are
  // compared on their own just above.
  EXPECT_TRUE(again.out == bytes) << "the copy's image differs";
  EXPECT_TRUE(Has(first.out, Sha256Hex(bytes))) << first.out;
  // With -o - standard output carries the image itself, so the summary that the first run printed
  // there is on standard error here.
  EXPECT_TRUE(Has(again.err, "standard output: volume PROJECT")) << again.err;
  // A name that is no regular file is written to as it is, not replaced.
  ASSERT_EQ(::mkfifo(In("pipe").c_str(), 0644), 0);
  std::string piped;
  // Opening a FIFO waits until the other end is opened too, so the reading must go on in a thread
  // beside the tool. piped may be looked at only after join.
  std::thread reader([&] { piped = ReadFileText(In("pipe")); });
  const ProcessResult fifo =
      RunTool({"image", In("project"), "-o", In("pipe"), "--quiet"}, {{"SOURCE_DATE_EPOCH", kEpoch}});
  reader.join();
  EXPECT_EQ(fifo.exitCode, 0) << fifo.err;
  EXPECT_TRUE(piped == bytes);
  struct stat st {};
  EXPECT_TRUE(::lstat(In("pipe").c_str(), &st) == 0 && S_ISFIFO(st.st_mode));
  // Every time in it is that date.
  const ProcessResult listed = Reader({"/usr/bin/isoinfo", "-R", "-l", "-i", In("first.iso")});
  int entries = 0;
  for (const std::string& line : Lines(listed.out)) {
    // Only the lines for entries have a bracketed extent number; headings and blank lines are
    // passed over. The count below keeps a listing with no such lines from passing unnoticed.
    if (!Has(line, " [")) continue;
    ++entries;
    EXPECT_TRUE(Has(line, "Nov 14 2023")) << line;
  }
  EXPECT_GE(entries, 8) << listed.out;
}

TEST_F(DataDiscTest, ASpanHoldsEveryFileOnceEachImageWithinItsMedium) {
  Folder("scans");
  std::vector<std::string> files;
  unsigned seed = 1;
  for (const char* sub : {"d1", "d2", "d3"}) {
    Folder(std::string("scans/") + sub);
    // seed runs on across the three folders, so the 30 files have 30 different seeds and sizes.
    for (int i = 0; i < 10; ++i, ++seed) {
      const std::string name = std::string(sub) + "/f" + std::to_string(i);
      // The sizes go from 57919 for seed 1 to 287570 for seed 30 and add up to 5182335 bytes. A 2M
      // medium holds 2097152, so at least three discs are needed, as asserted below.
      File("scans/" + name, 50000 + (seed * 7919) % 350000, seed);
      files.push_back(name);
    }
  }
  const ProcessResult r =
      RunTool({"image", In("scans"), "-o", In("set.iso"), "--medium", "2M", "--json", "--quiet"});
  ASSERT_EQ(r.exitCode, 0) << r.err;
  const json report = json::parse(r.out, nullptr, false);
  ASSERT_TRUE(report.is_object()) << r.out;
  const size_t discs = report["discs"].size();
  ASSERT_GE(discs, 3u) << r.out;
  std::vector<std::string> held;
  std::map<std::string, int> discOf;
  for (size_t i = 0; i < discs; ++i) {
    SCOPED_TRACE(i + 1);
    const json& disc = report["discs"][i];
    // For a set, the number goes before the extension of the name given: set.iso becomes
    // set-1.iso, set-2.iso and so on.
    const std::string image = In("set-" + std::to_string(i + 1) + ".iso");
    EXPECT_EQ(disc.value("image", ""), image);
    EXPECT_EQ(disc.value("discs", 0), static_cast<int>(discs));
    const std::string bytes = ReadFileText(image);
    EXPECT_LE(bytes.size(), 2u << 20);
    EXPECT_EQ(disc.value("image_bytes", 0ull), bytes.size());
    EXPECT_EQ(disc.value("image_sha256", ""), Sha256Hex(bytes));
    const ProcessResult tar = Reader({"/usr/bin/bsdtar", "-tf", image});
    EXPECT_EQ(tar.exitCode, 0) << tar.err;
    for (std::string path : Lines(tar.out)) {
      if (path.rfind("./", 0) == 0) path = path.substr(2);
      // Keeps d1/f0 and its like, and drops the folders and the manifest, whose paths have no "/f"
      // in them.
      if (!Has(path, "/f")) continue;
      held.push_back(path);
      discOf[path] = static_cast<int>(i + 1);
    }
  }
  // Files whole, each once, in folder order.
  EXPECT_EQ(held, files);
  // Each disc's manifest lists the whole set, with the hashes of its own files.
  for (size_t i = 0; i < discs; ++i) {
    SCOPED_TRACE(i + 1);
    const json manifest =
        Manifest(In("set-" + std::to_string(i + 1) + ".iso"), "manifest-" + std::to_string(i + 1));
    ASSERT_TRUE(manifest.is_object());
    EXPECT_EQ(manifest.value("disc", 0), static_cast<int>(i + 1));
    ASSERT_EQ(manifest["files"].size(), files.size());
    for (const json& file : manifest["files"]) {
      const std::string path = file.value("path", "");
      EXPECT_EQ(file.value("disc", 0), discOf[path]) << path;
      if (discOf[path] == static_cast<int>(i + 1)) {
        EXPECT_EQ(file.value("sha256", ""), Sha256Hex(ReadFileText(In("scans/" + path)))) << path;
      } else {
        // value() with a string default would throw on a null, hence the plain lookup. Null marks
        // a file whose hash belongs to another disc's manifest.
        EXPECT_TRUE(file["sha256"].is_null()) << path;
      }
    }
  }
  // A set cannot go to standard output.
  const ProcessResult piped = RunTool({"image", In("scans"), "-o", "-", "--medium", "2M"});
  EXPECT_EQ(piped.exitCode, 2);
  // Empty output shows that the request was refused before a byte of an image was written.
  EXPECT_TRUE(piped.out.empty());
  EXPECT_EQ(ToolLines(piped.err).size(), 1u) << piped.err;
}

TEST_F(DataDiscTest, BadInputGivesOneLineAndItsExitStatus) {
  Folder("in");
  File("in/ok", 100);
  Folder("locked");
  File("locked/secret", 100);
  ::chmod(In("locked/secret").c_str(), 0600);
  Folder("large");
  // 1536 KiB is one and a half times the 1M medium used below; since files are kept whole, more
  // discs would not help.
  File("large/large", 1536 << 10);
  // A user other than root runs the tool from a place it may read.
  ::chmod(base_.c_str(), 0755);
  // The copy lets the user nobody start the tool without needing access to the build folder.
  ASSERT_EQ(Reader({"/bin/cp", ToolPath(), In("tavonet")}).exitCode, 0);
  struct Case {
    const char* name;
    std::vector<std::string> argv;
    EnvChanges env;
    int exit;
    std::string says;
  };
  // The output in /tmp is a place nobody may write to, so the unreadable file is what must be
  // refused. The burn names a port where this test starts no server, and the error must still be
  // about the option.
  const Case cases[] = {
      {"no such folder", {ToolPath(), "image", In("missing"), "-o", In("out.iso")}, {}, 2,
       "cannot read " + In("missing") + ": No such file or directory"},
      {"a file unreadable for the user",
       {"/usr/bin/setpriv", "--reuid=nobody", "--regid=nogroup", "--clear-groups", In("tavonet"),
        "image", In("locked"), "-o", "/tmp/never-written.iso"},
       {}, 2, "cannot read " + In("locked/secret") + ": Permission denied"},
      {"a file larger than the medium",
       {ToolPath(), "image", In("large"), "-o", In("out.iso"), "--medium", "1M"}, {}, 2,
       In("large/large") + " does not fit on one disc"},
      {"a medium that is none", {ToolPath(), "image", In("in"), "-o", In("out.iso"), "--medium", "2X"},
       {}, 2, "--medium: '2X' is neither a medium"},
      {"a date that is none", {ToolPath(), "image", In("in"), "-o", In("out.iso")},
       {{"SOURCE_DATE_EPOCH", "yesterday"}}, 2, "SOURCE_DATE_EPOCH: 'yesterday'"},
      {"an image inside its own folder", {ToolPath(), "image", In("in"), "-o", In("in/self.iso")},
       {}, 2, "the folder it would be made of"},
      {"a folder's option for an image file",
       {ToolPath(), "burn", "127.0.0.1:9", In("in/ok"), "--medium", "cd"}, {}, 2,
       "apply to a folder, and " + In("in/ok") + " is none"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // RunProcess and not RunTool, because one case starts setpriv, which then starts the tool.
    const ProcessResult r = RunProcess(c.argv, c.env, 60.0);
    EXPECT_EQ(r.exitCode, c.exit) << r.err;
    const std::vector<std::string> lines = ToolLines(r.err);
    // An ASSERT, since lines[0] is read next; a failure here also ends the cases that follow.
    ASSERT_EQ(lines.size(), 1u) << r.err;
    EXPECT_TRUE(Has(lines[0], c.says)) << lines[0];
    EXPECT_NE(::access(In("out.iso").c_str(), F_OK), 0);
  }
}

TEST_F(DataDiscTest, AFolderThatChangesWhileItsImageIsMadeLeavesNoImage) {
  struct Case {
    const char* name;
    // Takes the fixture as an argument because the table is built without capturing this; In then
    // gives the paths of the running test.
    std::function<void(const DataDiscTest&)> change;
    std::string says;
  };
  const Case cases[] = {
      {"a file grows",
       [](const DataDiscTest& t) {
         std::FILE* f = std::fopen(t.In("tree/big").c_str(), "ab");
         std::fputs("more", f);
         std::fclose(f);
       },
       "tree/big changed while its image was made"},
      {"the folder vanishes", [](const DataDiscTest& t) { RemoveTree(t.In("tree")); },
       "tree/later vanished while its image was made"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // The case before leaves its tree grown or removed, so each one starts from a new tree.
    RemoveTree(In("tree"));
    Folder("tree");
    File("tree/big", 12 << 20);
    File("tree/later", 1000, 2);
    Folder("out");
    // 1 MiB pieces, 100 ms apart: the image takes over a second.
    BackgroundProcess tool({ToolPath(), "image", In("tree"), "-o", In("out/disc.iso"), "--quiet"},
                           In("tool.out"), In("tool.err"), {{"TAVONET_BURN_PACE_MS", "100"}});
    // Once a MiB of the image is written, libisofs reads the big file.
    std::string temp;
    // Waits up to 300 times 10 ms, about 3 seconds, for a file of at least 1 MiB in out. It is
    // looked for by size, since the name the tool writes under is not fixed here.
    for (int i = 0; i < 300 && temp.empty(); ++i) {
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
      for (const std::string& name : FilesBelow(In("out"))) {
        struct stat st {};
        if (::stat(In("out/" + name).c_str(), &st) == 0 && st.st_size >= (1 << 20)) temp = name;
      }
    }
    ASSERT_FALSE(temp.empty()) << ReadFileText(In("tool.err"));
    // The change has to come after the tool has taken stock of the folder and before it has
    // finished. When the tree vanishes the message names later, the file after big: a file that is
    // already open can still be read once its name is gone.
    c.change(*this);
    EXPECT_EQ(tool.WaitExit(60.0), 13);
    const std::vector<std::string> lines = ToolLines(ReadFileText(In("tool.err")));
    ASSERT_EQ(lines.size(), 1u) << ReadFileText(In("tool.err"));
    EXPECT_TRUE(Has(lines[0], c.says)) << lines[0];
    EXPECT_TRUE(FilesBelow(In("out")).empty()) << "no image, no temporary file";
    RemoveTree(In("out"));
  }
}

// ---- burning a folder on tavonet-sim

class DataDiscBurnTest : public DataDiscTest {
 protected:
  // SetUp runs before the test body, so the check for the network namespace comes ahead of any
  // simulator.
  void SetUp() override { TAVONET_REQUIRE_NETNS(); }
};

TEST_F(DataDiscBurnTest, EachDiscIsOneJobOfTheBytesTavonetImageWrites) {
  Sim sim;
  ASSERT_TRUE(sim.Started()) << sim.Log();
  Folder("work");
  // The eight sizes add up to 2440308 bytes and the largest is 410077, so each file fits a 1M disc
  // of 1048576 bytes but the folder needs several.
  for (int i = 0; i < 8; ++i) File("work/part" + std::to_string(i), 200000 + i * 30011, i + 1);
  WriteFileText(In("label.bmp"), SmallBmp(32, 16));
  // Both runs share this environment. Without the common date their images could differ in their
  // times, and the comparison of bytes below would mean nothing.
  const EnvChanges env = {{"SOURCE_DATE_EPOCH", kEpoch}, {"TAVONET_PASSWORD", sim.Password()}};
  const ProcessResult burn =
      RunTool({"burn", sim.Address(), In("work"), "--medium", "1M", "--label", In("label.bmp"),
               "--copies", "2", "--watch", "--interval", "0.1", "--json", "--user", "alice"},
              env);
  ASSERT_EQ(burn.exitCode, 0) << burn.err;
  const ProcessResult image =
      RunTool({"image", In("work"), "-o", In("work.iso"), "--medium", "1M", "--quiet"}, env);
  ASSERT_EQ(image.exitCode, 0) << image.err;

  const json report = json::parse(burn.out, nullptr, false);
  ASSERT_TRUE(report.is_object()) << burn.out;
  const json& discs = report["discs"];
  ASSERT_GE(discs.size(), 2u) << burn.out;
  for (size_t i = 0; i < discs.size(); ++i) {
    SCOPED_TRACE(i + 1);
    const int jobId = discs[i].value("job_id", -1);
    // The simulator is new, so its job numbers start at 1 and follow the order of the discs.
    // Status 4 below is done, which --watch waits for.
    EXPECT_EQ(jobId, static_cast<int>(i + 1));
    EXPECT_EQ(discs[i].value("label", ""), "added");
    EXPECT_EQ(discs[i].value("status", -1), 4);
    const std::string job = sim.Spool() + "/job-" + std::to_string(jobId);
    const std::string sent = ReadFileText(job + "/image.tvg");
    EXPECT_TRUE(sent == ReadFileText(In("work-" + std::to_string(i + 1) + ".iso")))
        << "the burned image is not the one tavonet image writes";
    const json stored = json::parse(ReadFileText(job + "/job.json"), nullptr, false);
    // The size announced is the size sent.
    EXPECT_EQ(stored.value("approx_size", 0ull), sent.size());
    EXPECT_EQ(discs[i].value("image_bytes", 0ull), sent.size());
    EXPECT_EQ(discs[i].value("image_sha256", ""), Sha256Hex(sent));
    // Two copies are a property of the one job; they do not make a second job, which would upset
    // the numbering checked above.
    EXPECT_EQ(stored.value("copies", 0), 2);
    EXPECT_EQ(ReadFileText(job + "/label.bmp"), ReadFileText(In("label.bmp")));
  }
  EXPECT_FALSE(report.contains("job_id")) << "a set has no one job id";

  // A folder on one disc reads like an image's burn.
  const ProcessResult single =
      RunTool({"burn", sim.Address(), In("work"), "--user", "alice", "--quiet"}, env);
  ASSERT_EQ(single.exitCode, 0) << single.err;
  // Without --medium the whole folder goes on one disc, and its job takes the number after those
  // of the set.
  EXPECT_EQ(Lines(single.out),
            (std::vector<std::string>{"job id: " + std::to_string(discs.size() + 1)}));
}

TEST_F(DataDiscBurnTest, EachDiscOfASetGetsALabelWithItsOwnFields) {
  Sim sim;
  ASSERT_TRUE(sim.Started()) << sim.Log();
  Folder("set");
  // The four files add up to 1206006 bytes, more than the 1048576 of a 1M disc, so the set has at
  // least two discs and the labels have something to differ in.
  for (int i = 0; i < 4; ++i) File("set/part" + std::to_string(i), 300000 + i * 1001, i + 1);
  WriteFileText(In("disc.svg"),
                "<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"160\" height=\"80\">"
                "<text x=\"4\" y=\"30\" font-size=\"20\">{disc} of {discs}</text>"
                "<text x=\"4\" y=\"70\" font-size=\"14\">{sha256}</text></svg>");
  const EnvChanges env = {{"SOURCE_DATE_EPOCH", kEpoch}, {"TAVONET_PASSWORD", sim.Password()}};
  const std::vector<std::string> labelSize = {"--label-size", "160x80"};
  // A field the template names that nothing gives is refused before any disc is sent.
  WriteFileText(In("title.svg"), "<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"10\" "
                                 "height=\"10\"><text>{title}</text></svg>");
  const ProcessResult refused = RunTool({"burn", sim.Address(), In("set"), "--medium", "1M",
                                         "--label", In("title.svg"), "--user", "alice"}, env);
  EXPECT_EQ(refused.exitCode, 2) << refused.err;
  EXPECT_TRUE(Has(refused.err, "title")) << refused.err;
  EXPECT_TRUE(FilesBelow(sim.Spool()).empty());

  std::vector<std::string> burn = {"burn", sim.Address(), In("set"), "--medium", "1M", "--label",
                                   In("disc.svg"), "--json", "--quiet", "--user", "alice"};
  // The same size options go to the burn and to the label command below; with different sizes the
  // two bitmaps could not be equal.
  burn.insert(burn.end(), labelSize.begin(), labelSize.end());
  const ProcessResult burned = RunTool(burn, env);
  ASSERT_EQ(burned.exitCode, 0) << burned.err;
  const json report = json::parse(burned.out, nullptr, false);
  ASSERT_TRUE(report.is_object()) << burned.out;
  const json& discs = report["discs"];
  ASSERT_GE(discs.size(), 2u) << burned.out;
  std::set<std::string> labels;
  for (size_t i = 0; i < discs.size(); ++i) {
    SCOPED_TRACE(i + 1);
    const std::string spooled =
        ReadFileText(sim.Spool() + "/job-" + std::to_string(discs[i].value("job_id", -1)) +
                     "/label.bmp");
    // The label a burn sends for disc i is the one tavonet label makes with that disc's fields.
    std::vector<std::string> render = {
        "label", In("disc.svg"), "-o", In("expected.bmp"), "--field",
        "disc=" + std::to_string(i + 1), "--field", "discs=" + std::to_string(discs.size()),
        "--field", "sha256=" + discs[i].value("image_sha256", "").substr(0, 12)};
    // The sha256 field given here is the first 12 digits of the image's hash, so the match below
    // also fixes that a burn fills in the short form and not all 64 digits.
    render.insert(render.end(), labelSize.begin(), labelSize.end());
    ASSERT_EQ(RunTool(render).exitCode, 0);
    EXPECT_TRUE(spooled == ReadFileText(In("expected.bmp"))) << "disc " << i + 1;
    // The disc number is drawn on the label, so the set grows by one for each disc unless two of
    // them were sent the same bitmap.
    labels.insert(spooled);
  }
  EXPECT_EQ(labels.size(), discs.size()) << "each disc's label is its own";
}

TEST_F(DataDiscBurnTest, AFileChangedDuringASpansUploadEndsThatDiscAndKeepsTheOnesBefore) {
  Sim sim;
  ASSERT_TRUE(sim.Started()) << sim.Log();
  Folder("set");
  File("set/a", 3 << 20, 1);
  // 3 MiB and 12 MiB together exceed 13 MiB, so b opens disc 2, where the 1000 bytes of c still
  // fit beside it.
  File("set/b", 12 << 20, 2);
  File("set/c", 1000, 3);
  // 64 KiB pieces 10 ms apart: disc 1 (a) takes half a second, disc 2 (b, c) two seconds.
  BackgroundProcess tool({ToolPath(), "burn", sim.Address(), In("set"), "--medium", "13M",
                          "--json", "--quiet", "--user", "alice"},
                         In("burn.out"), In("burn.err"),
                         {{"TAVONET_BURN_PACE_MS", "10"}, {"TAVONET_PASSWORD", sim.Password()}});
  const std::string firstJob = sim.Spool() + "/job-1/job.json";
  // Waits at most 10 seconds for the file that shows disc 1 has become a job. The further 200 ms
  // then put the change well inside the two seconds that disc 2 takes to upload.
  for (int i = 0; i < 1000 && ::access(firstJob.c_str(), F_OK) != 0; ++i) {
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  ASSERT_EQ(::access(firstJob.c_str(), F_OK), 0) << ReadFileText(In("burn.err"));
  std::this_thread::sleep_for(std::chrono::milliseconds(200));
  std::FILE* f = std::fopen(In("set/b").c_str(), "ab");
  std::fputs("more", f);
  std::fclose(f);
  EXPECT_EQ(tool.WaitExit(60.0), 13);
  const std::vector<std::string> lines = ToolLines(ReadFileText(In("burn.err")));
  ASSERT_EQ(lines.size(), 1u) << ReadFileText(In("burn.err"));
  // The message names the disc as well as the file, so the user can tell where the set stopped.
  EXPECT_TRUE(Has(lines[0], "tavonet: disc 2 of 2: " + In("set/b") + " changed")) << lines[0];
  // Disc 1 stays a job; disc 2 never became one: its upload ended unfinished.
  const json report = json::parse(ReadFileText(In("burn.out")), nullptr, false);
  ASSERT_TRUE(report.is_object()) << ReadFileText(In("burn.out"));
  EXPECT_EQ(report.value("exit_status", 0), 13);
  // The report is still written after the failure and lists finished discs only, so the jobs
  // already made can be found from it.
  ASSERT_EQ(report["discs"].size(), 1u);
  EXPECT_EQ(report["discs"][0].value("job_id", -1), 1);
  std::this_thread::sleep_for(std::chrono::milliseconds(200));
  // The pause before this gives a late second job time to appear. The exact list then shows that
  // disc 2 left no file behind, not even a partial image.
  EXPECT_EQ(FilesBelow(sim.Spool()), (std::vector<std::string>{"job-1/image.tvg", "job-1/job.json"}));
}

}  // namespace
}  // namespace tavonet::testing
