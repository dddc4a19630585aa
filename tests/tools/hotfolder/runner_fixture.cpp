// SPDX-License-Identifier: GPL-2.0-or-later
// The hot-folder fixture: a temporary folder, its journal, mover and events.
#include "runner_fixture.h"

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <random>
#include <sstream>
#include <thread>

#include "hotfolder/folder_layout.h"
#include "hotfolder/heartbeat.h"
#include "hotfolder/image_reader.h"
#include "hotfolder/one_server_dispatcher.h"
#include "hotfolder/watcher.h"

namespace tavonet::hotfolder::testing {

// Builds throwaway hot folders under /tmp and runs either one image or the whole watcher over them
// against a fake server. HotFolderFixture lays out the subfolders itself; Taken puts an image and
// its journal there, and the entry it returns goes on to Run or Settle. IntakeFixture starts from
// a bare folder, and RunUntil joins folder, dispatcher and watcher for one run while a second
// thread decides when it ends. Both fixtures collect events in temporary files that Out and Err
// read back, and both delete their tree when destroyed.
std::string MakeTempDir() {
  char pattern[] = "/tmp/tvn-hotfolder-XXXXXX";
  if (::mkdtemp(pattern) == nullptr) return "";
  return pattern;
}

void RemoveTree(const std::string& path) {
  std::error_code error;
  // The error_code overload reports failure without throwing, which lets destructors call this and
  // makes a missing path harmless.
  std::filesystem::remove_all(path, error);
}

std::string ReadText(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

void WriteText(const std::string& path, const std::string& text) {
  std::ofstream(path, std::ios::binary | std::ios::trunc) << text;
}

nlohmann::json ReadJsonFile(const std::string& path) {
  // With exceptions off, bad JSON comes back as a discarded value. A missing file reads as empty
  // text and ends the same way, so callers get {} for both and can use value() with a default.
  const nlohmann::json value = nlohmann::json::parse(ReadText(path), nullptr, false);
  return value.is_discarded() ? nlohmann::json::object() : value;
}

std::string Bytes(size_t count, unsigned seed) {
  // The same seed gives the same bytes, so a test can make the content again to compare it, and
  // different seeds tell two images apart.
  std::mt19937 random(seed);
  std::string out(count, '\0');
  for (char& c : out) c = static_cast<char>(random());
  return out;
}

void WriteFollowedJob(const std::string& dir, const std::string& name, const std::string& server,
                      int jobId, const std::string& takenAt) {
  const std::string work = dir + "/" + kWorkFolder;
  ::mkdir(work.c_str(), 0755);
  WriteText(work + "/" + name, Bytes(3000, static_cast<unsigned>(jobId)));
  JournalEntry entry;
  entry.image = name;
  entry.server = server;
  entry.takenAt = takenAt;
  entry.state = ImageState::kFollowing;
  entry.jobId = jobId;
  entry.statuses.push_back({2, "2 (burning)", takenAt});
  EXPECT_TRUE(Journal(work).Write(entry));
  // Written last, so the followed job looks freshly observed; a test that needs an older sign of
  // life replaces the file afterwards.
  EXPECT_TRUE(WriteHeartbeat(work));
}

void QueueWatch::Look(const DispatchView& view) {
  for (const QueuedRun& run : view.queue) {
    if (run.image != image) continue;
    // Only the first sighting sets server and since; later ones are compared with that first time.
    // Sightings at t1, t1, t2 leave seen 3, since t1 and sinceMoved true.
    if (seen++ == 0) {
      server = run.server;
      since = run.since;
    } else if (run.since != since) {
      sinceMoved = true;
    }
  }
}

HotFolderFixture::HotFolderFixture() : dir_(MakeTempDir()) {
  for (const char* sub : {kWorkFolder, kDoneFolder, kFailedFolder, kUncertainFolder}) {
    ::mkdir(Path(sub).c_str(), 0755);
  }
  settings_.server = "fake";
  settings_.user = "alice";
  settings_.interval = 0.01;
  settings_.retryFirst = 1;
  settings_.retryMax = 4;
  settings_.statusGaps = 5;
  journal_ = std::make_unique<Journal>(Path(kWorkFolder));
  mover_ = std::make_unique<Mover>(dir_);
  out_ = std::tmpfile();
  err_ = std::tmpfile();
  // Events gets the two streams, but closing them stays with this fixture's destructor.
  events_ = std::make_unique<Events>(out_, err_, false);
}

HotFolderFixture::~HotFolderFixture() {
  std::fclose(out_);
  std::fclose(err_);
  RemoveTree(dir_);
}

JournalEntry HotFolderFixture::Taken(const std::string& name, const std::string& data,
                                     const std::string& label, const std::string& labelBytes) {
  WriteText(mover_->WorkPath(name), data);
  JournalEntry entry;
  entry.image = name;
  entry.server = settings_.server;
  entry.user = settings_.user;
  entry.takenAt = UtcNow();
  FileStamp stamp;
  // The stamp has to follow the write above, since the journal records the size and modification
  // time of the file as it now lies in .work/.
  StampOf(mover_->WorkPath(name), &stamp);
  entry.takenBytes = stamp.bytes;
  entry.takenMtimeNs = stamp.mtimeNs;
  if (!label.empty()) {
    // Empty labelBytes means the default label of 102 bytes ("BM" and 100 from a fixed seed), so
    // an empty label file cannot be asked for here.
    WriteText(mover_->WorkPath(label), labelBytes.empty() ? "BM" + Bytes(100, 9) : labelBytes);
    entry.label.emplace();
    entry.label->file = label;
    entry.label->source = "beside";
  }
  EXPECT_TRUE(journal_->Write(entry));
  return entry;
}

RunEnd HotFolderFixture::Run(JournalEntry& entry) {
  // A new runner for each call: what carries over from one call to the next is the entry, the
  // fixture's members and the files on disk.
  ImageRunner runner(settings_, server_, *journal_, *mover_, *events_, pause_);
  return runner.Run(entry);
}

RunEnd HotFolderFixture::Settle(JournalEntry& entry) {
  ImageRunner runner(settings_, server_, *journal_, *mover_, *events_, pause_);
  return runner.Settle(entry);
}

nlohmann::json HotFolderFixture::Receipt(const std::string& folder, const std::string& image) const {
  return ReadJsonFile(Path(folder + "/" + ReceiptNameOf(image)));
}

namespace {
// Reads the whole stream through the same FILE that the events write to. The flush brings out
// buffered text, and the final seek puts the position back at the end, so that later events append
// and the stream may switch from reading to writing.
std::string ReadAll(FILE* file) {
  std::fflush(file);
  std::string text;
  std::rewind(file);
  char buffer[4096];
  size_t n;
  while ((n = std::fread(buffer, 1, sizeof buffer, file)) > 0) text.append(buffer, n);
  std::fseek(file, 0, SEEK_END);
  return text;
}
}  // namespace

std::string HotFolderFixture::Out() const { return ReadAll(out_); }
std::string HotFolderFixture::Err() const { return ReadAll(err_); }

// The hot folder sits one level below base_, which leaves room on the same file system for files
// staged outside the watcher's view.
IntakeFixture::IntakeFixture() : base_(MakeTempDir()), dir_(base_ + "/hot") {
  ::mkdir(dir_.c_str(), 0755);
  settings_.dir = dir_;
  settings_.server = "fake";
  settings_.interval = 0.01;
  settings_.retryFirst = 0.01;
  settings_.retryMax = 0.02;
  settings_.heldRetry = 0.1;
  settings_.settle = 0;
  out_ = std::tmpfile();
  err_ = std::tmpfile();
}

IntakeFixture::~IntakeFixture() {
  std::fclose(out_);
  std::fclose(err_);
  RemoveTree(base_);
}

void IntakeFixture::Drop(const std::string& name, const std::string& data) const {
  // Staged under one fixed name and then renamed, so the watcher sees the file appear whole. Calls
  // must not overlap, and a file already called name is replaced.
  WriteText(base_ + "/drop", data);
  ::rename((base_ + "/drop").c_str(), Path(name).c_str());
}

// Returns the same way whether until() held or the time ran out, so the caller has to check the
// outcome itself.
void IntakeFixture::RunUntil(const std::function<bool()>& until,
                             const std::function<void()>& actor) {
  using Clock = std::chrono::steady_clock;
  const auto deadline = Clock::now() + std::chrono::seconds(20);
  std::atomic<bool> done{false};
  // Once done is set or the deadline has passed, the stop level is at least 1, yet a stronger
  // request is kept: signals_ 0 becomes 1, and 2 stays 2.
  WatchedFolder folder(
      dir_, settings_.settle,
      StopSource{[&] { return done || Clock::now() > deadline ? std::max(1, signals_.load())
                                                              : signals_.load(); },
                 -1},
      nullptr);
  Events events(out_, err_, false);
  SeamFactory seams = seams_ ? seams_ : [&](const std::string&, int) {
    return std::unique_ptr<BurnServer>(std::make_unique<ForwardingServer>(server_));
  };
  OneServerDispatcher dispatcher(settings_, jobs_, "fake", seams, events, folder);
  Watcher watcher(settings_, folder, dispatcher, events);
  Watcher::Hooks hooks;
  if (tick_) hooks.tick = [&] { tick_(dispatcher); };
  // The actor runs to its end before until() is first asked, and both run on this thread while the
  // watcher works on the caller's.
  std::thread beside([&] {
    if (actor) actor();
    while (!done && Clock::now() < deadline && signals_ == 0 && !until()) {
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    done = true;
  });
  watcher.Run(hooks);
  // If the watcher returned by itself, this ends the polling, which could otherwise go on until
  // the deadline. The join must come before the locals that the thread captured by reference go
  // away.
  done = true;
  beside.join();
}

bool IntakeFixture::Final(const std::string& name) const {
  for (const char* folder : {kDoneFolder, kFailedFolder, kUncertainFolder}) {
    // The receipt decides, not the image: an image lying in a final folder without one does not
    // count.
    if (Exists(Path(std::string(folder) + "/" + ReceiptNameOf(name)))) return true;
  }
  return false;
}

std::string IntakeFixture::Out() const { return ReadAll(out_); }
std::string IntakeFixture::Err() const { return ReadAll(err_); }

}  // namespace tavonet::hotfolder::testing
