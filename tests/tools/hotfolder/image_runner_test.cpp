// SPDX-License-Identifier: GPL-2.0-or-later
// The per-image state machine against a scripted server: every outcome of every request ends
// where it must, at most one job per image, never "done" for what the server was not seen to
// finish, and a restart from each journal state goes on without a second disc.
#include "hotfolder/image_runner.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <utility>

#include "hotfolder/custody.h"
#include "hotfolder/folder_layout.h"
#include "hotfolder/image_reader.h"
#include "label/label_renderer.h"
#include "runner_fixture.h"

namespace tavonet::hotfolder::testing {
namespace {

using nlohmann::json;

class ImageRunnerTest : public HotFolderFixture {};

bool Logged(const FakeServer& server, const std::string& what) {
  return std::find(server.log.begin(), server.log.end(), what) != server.log.end();
}

// One image from taken to its end, for each way the server can answer.
TEST_F(ImageRunnerTest, EveryOutcomeEndsTheImageWhereItBelongs) {
  struct Case {
    const char* name;
    std::deque<Answer> connects, begins, writes, finishes;
    std::deque<StatusAnswer> statuses;
    bool resend;
    bool label;
    const char* state;   // where it ends
    size_t jobs;         // jobs the server holds for it in the end
    int uploads;         // uploads begun
    int retries;         // temporary failures waited out
    const char* reason;  // a part of the receipt's reason ("" for done)
  };
  const Outcome kUnreachable = Outcome::kUnreachable, kBusy = Outcome::kBusy;
  const Case cases[] = {
      {"answered well", {}, {}, {}, {}, {Status(1), Status(2), Status(4)}, false, false, "done", 1, 1, 0, ""},
      {"the server stored it, but its answer came after the time-out", {}, {}, {},
       {Fails(Outcome::kNoAnswerAfterBody, "no answer")}, {}, false, false, "uncertain", 1, 1, 0,
       "no answer"},
      {"the same with --resend-uncertain: sent again, burnt twice as asked", {}, {}, {},
       {Fails(Outcome::kNoAnswerAfterBody)}, {}, true, false, "done", 2, 2, 1, ""},
      {"unreachable twice", {Fails(kUnreachable), Fails(kUnreachable)}, {}, {}, {}, {}, false,
       false, "done", 1, 1, 2, ""},
      {"503 on the login, then burn right 5 twice (busy)", {Fails(kBusy), Fails(kBusy)}, {}, {}, {},
       {}, false, false, "done", 1, 1, 2, ""},
      {"503 on the upload: answered without a job", {}, {}, {}, {Fails(kBusy)}, {}, false, false,
       "done", 1, 2, 1, ""},
      {"the connection failed while the body was still going out", {}, {},
       {Answer{}, Fails(Outcome::kTimedOutBeforeBody)}, {}, {}, false, false, "done", 1, 2, 1, ""},
      {"a Digest challenge first: sent again at once", {}, {}, {}, {Fails(Outcome::kChallenged)},
       {}, false, false, "done", 1, 2, 0, ""},
      {"the upload could not start", {}, {Fails(kUnreachable)}, {}, {}, {}, false, false, "done", 1,
       1, 1, ""},
      {"login refused", {Fails(Outcome::kLoginRefused, "login refused")}, {}, {}, {}, {}, false,
       false, "failed", 0, 0, 0, "login refused"},
      {"no rights", {Fails(Outcome::kNoRights, "no rights")}, {}, {}, {}, {}, false, false,
       "failed", 0, 0, 0, "no rights"},
      {"image refused", {}, {}, {}, {Fails(Outcome::kImageRefused, "refused")}, {}, false, false,
       "failed", 0, 1, 0, "refused"},
      {"a label for a server without a printer", {}, {Fails(Outcome::kLabelRefused, "no printer")},
       {}, {}, {}, false, true, "failed", 0, 0, 0, "no printer"},
      {"500 on a status query: retried, not taken as unchanged", {}, {}, {}, {},
       {Status(2), StatusFails(Outcome::kServerError), Status(4)}, false, false, "done", 1, 1, 1, ""},
      {"the server unreachable while its job was followed", {}, {}, {}, {},
       {Status(2), StatusFails(kUnreachable), Status(4)}, false, false, "uncertain", 1, 1, 1,
       "could not be reached"},
      {"the server restarted and gave the job id to another job", {}, {}, {}, {},
       {Status(2), Status(1)}, false, false, "uncertain", 1, 1, 0, "went back"},
      {"the server stopped reporting the job", {}, {}, {}, {},
       {Status(2), StatusFails(Outcome::kServerError), StatusFails(Outcome::kServerError),
        StatusFails(Outcome::kServerError), StatusFails(Outcome::kServerError),
        StatusFails(Outcome::kServerError)},
       false, false, "uncertain", 1, 1, 4, "reports no status"},
      {"the job failed on the server", {}, {}, {}, {}, {Status(2), Status(5)}, false, false,
       "failed", 1, 1, 0, "failed on"},
      {"the login refused while the job was followed", {Answer{}, Answer{}, Fails(Outcome::kLoginRefused, "refused now")},
       {}, {}, {}, {Status(2)}, false, false, "uncertain", 1, 1, 0, "can no longer be followed"},
  };
  int n = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    server_ = FakeServer();
    server_.connects = c.connects;
    server_.begins = c.begins;
    server_.writes = c.writes;
    server_.finishes = c.finishes;
    server_.statuses = c.statuses;
    settings_.resendUncertain = c.resend;
    const std::string name = "disc" + std::to_string(++n) + ".iso";
    const std::string data = Bytes(150000, static_cast<unsigned>(n));
    JournalEntry entry = Taken(name, data, c.label ? "disc" + std::to_string(n) + ".bmp" : "");
    EXPECT_EQ(Run(entry), RunEnd::kFinal);

    EXPECT_EQ(ReadText(Path(std::string(c.state) + "/" + name)), data);
    EXPECT_FALSE(Exists(mover_->WorkPath(name)));
    EXPECT_FALSE(Exists(journal_->PathOf(name)));
    const json receipt = Receipt(c.state, name);
    EXPECT_EQ(receipt.value("state", ""), c.state) << receipt.dump(2);
    EXPECT_NE(receipt.value("reason", "").find(c.reason), std::string::npos) << receipt.dump(2);
    EXPECT_EQ(server_.jobs.size(), c.jobs);
    for (const std::string& body : server_.jobs) EXPECT_TRUE(body == data) << "a job of other bytes";
    EXPECT_EQ(server_.uploadsBegun, c.uploads);
    EXPECT_EQ(receipt.value("retries", -1), c.retries);
    if (std::string(c.state) == "done") {
      EXPECT_EQ(receipt.value("final_status", -1), 4);
      EXPECT_EQ(receipt.value("image_bytes", 0u), data.size());
      EXPECT_EQ(receipt.value("image_sha256", "").size(), 64u);
    }
    // Only what the server reported: no status in the receipt that no reply carried.
    for (const json& s : receipt.value("statuses", json::array())) {
      EXPECT_GE(s.value("status", -1), 1);
    }
  }
}

// A time the watcher did not look at a followed job (stopped, suspended), longer than the wait it
// chose plus a few seconds, is an outage: the server may have restarted and given the id to
// another job meanwhile. Waits the watcher chose itself (a retry's back-off) are not.
TEST_F(ImageRunnerTest, AJobLeftUnlookedAtBeyondItsWaitEndsUncertain) {
  struct Case {
    const char* name;
    int sleep;        // the wait (1, 2, ...) after which the clock jumps; 0 for none
    int connect;      // the connect (1, 2, ...) during which it jumps; 0 for none
    double jump;      // seconds
    double retryFirst;
    std::deque<StatusAnswer> statuses;
    const char* ends;
  };
  const Case cases[] = {
      {"a pause of 4 s between two queries", 2, 0, 4, 1, {Status(2), Status(2), Status(4)}, "done"},
      {"the watcher stopped for 10 s between two queries", 2, 0, 10, 1,
       {Status(2), Status(2), Status(4)}, "uncertain"},
      {"stopped for 12 s during a query", 0, 3, 12, 1, {Status(2), Status(2), Status(4)}, "uncertain"},
      {"a retry's own wait of 30 s after a 500", 0, 0, 0, 30,
       {Status(2), StatusFails(Outcome::kServerError), Status(4)}, "done"},
  };
  int n = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    server_ = FakeServer();
    pause_ = FakePause();
    settings_.retryFirst = c.retryFirst;
    server_.statuses = c.statuses;
    pause_.onSleep = [&](int count) {
      if (count == c.sleep) pause_.now += c.jump;
    };
    int connects = 0;
    server_.onConnect = [&] {
      if (++connects == c.connect + 1 && c.connect > 0) pause_.now += c.jump;  // the first is the upload's
    };
    const std::string name = "unlooked" + std::to_string(++n) + ".iso";
    JournalEntry entry = Taken(name, Bytes(1000, 4));
    EXPECT_EQ(Run(entry), RunEnd::kFinal);
    const json receipt = Receipt(c.ends, name);
    EXPECT_EQ(receipt.value("state", ""), c.ends) << receipt.dump(2);
    if (std::string(c.ends) == "uncertain") {
      EXPECT_NE(receipt.value("reason", "").find("unlooked at for"), std::string::npos) << receipt.dump(2);
      EXPECT_GE(receipt.value("unobserved_seconds", 0.0), c.jump);
      EXPECT_TRUE(receipt.value("outage_while_following", false));
      EXPECT_NE(Err().find(name + ": job 1 was not looked at for"), std::string::npos) << Err();
    } else {
      EXPECT_FALSE(receipt.contains("unobserved_seconds"));
    }
  }
}

// Where another server may take it (a fleet), a temporary failure hands the image back exactly
// while CustodyAfterLoss gives it to any server; once a job is accepted it waits for its server.
TEST_F(ImageRunnerTest, AFleetGetsBackOnlyWhatNoServerHolds) {
  struct Case {
    const char* name;
    std::deque<Answer> connects;
    std::deque<Answer> finishes;
    std::deque<StatusAnswer> statuses;
    RunEnd end;
    ImageState state;  // the journal's state at the end of the run
  };
  const Case cases[] = {
      {"unreachable before the upload", {Fails(Outcome::kUnreachable)}, {}, {}, RunEnd::kHandedBack,
       ImageState::kTaken},
      {"busy at the end of the upload (no job)", {}, {Fails(Outcome::kBusy)}, {}, RunEnd::kHandedBack,
       ImageState::kTaken},
      {"unreachable while its job is followed", {}, {}, {Status(2), StatusFails(Outcome::kUnreachable), Status(4)},
       RunEnd::kFinal, ImageState::kUncertain},
  };
  settings_.handBackUnsent = true;
  int n = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    server_ = FakeServer();
    server_.connects = c.connects;
    server_.finishes = c.finishes;
    server_.statuses = c.statuses;
    const std::string name = "fleet" + std::to_string(++n) + ".iso";
    JournalEntry entry = Taken(name, Bytes(2000, 7));
    EXPECT_EQ(Run(entry), c.end);
    EXPECT_EQ(entry.state, c.state);
    EXPECT_EQ(CustodyAfterLoss(entry.state, false),
              c.end == RunEnd::kHandedBack ? Custody::kAnyServer : Custody::kFinal);
  }
  settings_.handBackUnsent = false;
}

TEST_F(ImageRunnerTest, TemporaryFailuresWaitLongerEachTimeUpToTheLongest) {
  for (int i = 0; i < 5; ++i) server_.connects.push_back(Fails(Outcome::kUnreachable, "down"));
  JournalEntry entry = Taken("disc.iso", Bytes(1000, 1));
  EXPECT_EQ(Run(entry), RunEnd::kFinal);
  ASSERT_GE(pause_.waits.size(), 5u);  // then the status polls
  const std::vector<double> first(pause_.waits.begin(), pause_.waits.begin() + 5);
  EXPECT_EQ(first, (std::vector<double>{1, 2, 4, 4, 4}));
  EXPECT_NE(Err().find("tavonet: disc.iso: down; retry 5 in 4.0 s"), std::string::npos) << Err();
}

// The bytes uploaded are the bytes hashed: a file changed under its upload is never burnt.
TEST_F(ImageRunnerTest, AnImageChangedDuringItsUploadFailsAndIsNeverEnded) {
  struct Case {
    const char* name;
    std::function<void(const std::string& path)> change;
    const char* reason;
  };
  const Case cases[] = {
      {"truncated", [](const std::string& p) { ::truncate(p.c_str(), 1000); }, "changed during its upload"},
      {"grown", [](const std::string& p) { std::FILE* f = std::fopen(p.c_str(), "ab"); std::fputs("more", f); std::fclose(f); },
       "changed during its upload"},
      {"written in place", [](const std::string& p) {
         std::FILE* f = std::fopen(p.c_str(), "r+b"); std::fputs("X", f); std::fclose(f);
         struct timespec later[2] = {{0, UTIME_OMIT}, {2000000000, 0}};
         ::utimensat(AT_FDCWD, p.c_str(), later, 0);
       }, "written to during its upload"},
      {"replaced", [](const std::string& p) {
         WriteText(p + ".new", std::string(200000, 'r'));
         ::rename((p + ".new").c_str(), p.c_str());
       }, "replaced during its upload"},
      {"deleted", [](const std::string& p) { ::unlink(p.c_str()); }, "deleted during its upload"},
  };
  int n = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    server_ = FakeServer();
    const std::string name = "changed" + std::to_string(++n) + ".iso";
    JournalEntry entry = Taken(name, Bytes(200000, 3));
    const std::string path = mover_->WorkPath(name);
    server_.onWrite = [&](int piece) {
      if (piece == 1) c.change(path);
    };
    EXPECT_EQ(Run(entry), RunEnd::kFinal);
    const json receipt = Receipt("failed", name);
    EXPECT_EQ(receipt.value("state", ""), "failed");
    EXPECT_NE(receipt.value("reason", "").find(c.reason), std::string::npos) << receipt.dump(2);
    EXPECT_TRUE(server_.jobs.empty());
    EXPECT_FALSE(Logged(server_, "finish"));
  }
}

// A restart goes on from the state the journal holds.
TEST_F(ImageRunnerTest, ARestartGoesOnFromEachJournalState) {
  struct Case {
    const char* name;
    ImageState state;
    int jobId;
    std::vector<int> statuses;  // already seen
    bool labelPending;
    bool resend;
    std::deque<StatusAnswer> replies;
    const char* ends;
    bool uploads;             // whether it is uploaded (again)
    const char* mustLog;      // a request that must reach the server ("" for none)
  };
  const Case cases[] = {
      {"taken", ImageState::kTaken, -1, {}, false, false, {}, "done", true, "begin"},
      {"stopped mid-upload: the body never ended", ImageState::kUploading, -1, {}, false, false, {},
       "done", true, "begin"},
      {"every byte sent, the answer never read", ImageState::kSentAwaitingAnswer, -1, {}, false,
       false, {}, "uncertain", false, ""},
      {"the same with --resend-uncertain", ImageState::kSentAwaitingAnswer, -1, {}, false, true, {},
       "done", true, "begin"},
      {"accepted, its label not yet sent", ImageState::kAccepted, 7, {}, true, false, {}, "done",
       false, "label 7"},
      {"following", ImageState::kFollowing, 7, {2}, false, false, {Status(2), Status(4)}, "done",
       false, "status 7"},
      {"following, and the job's status went back", ImageState::kFollowing, 7, {2}, false, false,
       {Status(1)}, "uncertain", false, "status 7"},
  };
  int n = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    server_ = FakeServer();
    server_.statuses = c.replies;
    settings_.resendUncertain = c.resend;
    const std::string name = "resumed" + std::to_string(++n) + ".iso";
    JournalEntry entry = Taken(name, Bytes(70000, 5), c.labelPending ? "resumed" + std::to_string(n) + ".bmp" : "");
    entry.state = c.state;
    entry.jobId = c.jobId;
    for (int s : c.statuses) entry.statuses.push_back({s, "", ""});
    ASSERT_TRUE(journal_->Write(entry));
    // As a restart reads it.
    JournalEntry read = *journal_->Read(name);
    EXPECT_EQ(Run(read), RunEnd::kFinal);
    EXPECT_EQ(Receipt(c.ends, name).value("state", ""), c.ends);
    EXPECT_EQ(Logged(server_, "begin"), c.uploads);
    if (*c.mustLog != 0) {
      EXPECT_TRUE(Logged(server_, c.mustLog)) << ::testing::PrintToString(server_.log);
    }
    if (c.labelPending) {
      EXPECT_TRUE(Receipt(c.ends, name)["label"].value("sent", false));
    }
  }
}

// The width and height a BMP's header gives (little-endian, at bytes 18 and 22).
std::pair<int32_t, int32_t> BmpSize(const std::string& bmp) {
  if (bmp.size() < 26 || bmp.compare(0, 2, "BM") != 0) return {0, 0};
  int32_t width = 0, height = 0;
  std::memcpy(&width, bmp.data() + 18, 4);
  std::memcpy(&height, bmp.data() + 22, 4);
  return {width, height < 0 ? -height : height};
}

// Artwork is made into the label before the upload, for the server the image goes to: a
// template gets the image's fields, the configured ones, that server's size, and once the bytes
// were sent their SHA-256; a label that cannot be made fails the image before the server hears
// of it.
TEST_F(ImageRunnerTest, ArtworkIsDrawnForItsServerAndALabelThatCannotBeMadeCostsNoUpload) {
  const std::string svg =
      "<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"100\" height=\"50\"><text x=\"2\" "
      "y=\"20\">{image} {title}</text><text x=\"2\" y=\"40\">{sha256}</text></svg>";
  struct Case {
    const char* name;
    std::string art;
    const char* ends;
    const char* reason;  // a part of the receipt's reason ("" for done)
  };
  const Case cases[] = {
      {"a template", svg, "done", ""},
      {"a template naming a field nothing gives",
       "<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"9\" height=\"9\"><text>{client}"
       "</text></svg>",
       "failed", "its label art2.svg names {client}, for which no value is given (--field "
                 "client=VALUE or [label_fields] sets it)"},
      {"a PNG cut short", std::string("\x89PNG\r\n\x1a\n\0\0\0\x0dIHDR", 16), "failed",
       "its label art3.svg is"},
      {"a file that is no artwork", "just text", "failed",
       "is not a PNG, JPEG, SVG, PDF or BMP file"},
  };
  settings_.labelLook.size = {400, 400};
  settings_.labelLookOf["fake"].size = {240, 120};  // the server images go to here
  settings_.labelFields["title"] = "Archive";
  int n = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    server_ = FakeServer();
    const std::string name = "art" + std::to_string(++n) + ".iso", data = Bytes(90000, n);
    JournalEntry entry = Taken(name, data, "art" + std::to_string(n) + ".svg", c.art);
    EXPECT_EQ(Run(entry), RunEnd::kFinal);
    const json receipt = Receipt(c.ends, name);
    EXPECT_EQ(receipt.value("state", ""), c.ends) << receipt.dump(2);
    EXPECT_NE(receipt.value("reason", "").find(c.reason), std::string::npos) << receipt.dump(2);
    if (std::string(c.ends) != "done") {
      EXPECT_FALSE(Logged(server_, "connect")) << ::testing::PrintToString(server_.log);
      continue;
    }
    ASSERT_EQ(server_.labelsSent.size(), 1u);
    const std::string& sent = server_.labelsSent[0];
    EXPECT_EQ(BmpSize(sent), std::make_pair(240, 120));
    label::LabelRequest request;
    request.size = {240, 120};
    request.fields = {{"image", name}, {"title", "Archive"},
                      {"sha256", receipt.value("image_sha256", "").substr(0, 12)}};
    const label::Label expected = label::MakeLabel(label::Artwork{"", c.art, label::ArtworkFormat::kSvg}, request);
    EXPECT_TRUE(sent == std::string(expected.bmp.begin(), expected.bmp.end()))
        << "not the template drawn with the hash of the bytes sent";
    EXPECT_EQ(receipt["label"].value("format", ""), "SVG");
    EXPECT_EQ(receipt["label"].value("sha256", ""), Sha256OfBytes(sent));
    EXPECT_TRUE(Exists(Path("done/art1.svg"))) << "the artwork goes with its image";
    EXPECT_FALSE(Exists(mover_->WorkPath(RenderedLabelName(name, 0)))) << "the bitmap stays behind";
  }
}

TEST_F(ImageRunnerTest, AStopIsHonouredBeforeAnyUploadStarts) {
  struct Case {
    const char* name;
    bool stopAtStart;  // else the stop comes during the login
  };
  for (const Case& c : {Case{"stopped before", true}, Case{"stopped while logging in", false}}) {
    SCOPED_TRACE(c.name);
    server_ = FakeServer();
    pause_ = FakePause();
    pause_.stop = c.stopAtStart;
    server_.onConnect = [&] { pause_.stop = true; };
    JournalEntry entry = Taken(std::string("stop") + (c.stopAtStart ? "1" : "2") + ".iso", Bytes(1000, 2));
    EXPECT_EQ(Run(entry), RunEnd::kStopped);
    EXPECT_FALSE(Logged(server_, "begin"));
    EXPECT_EQ(journal_->Read(entry.image)->state, ImageState::kTaken);
  }
  // A first signal during the upload lets it end, says so, and stops before the job is followed.
  server_ = FakeServer();
  pause_ = FakePause();
  server_.onWrite = [&](int piece) { pause_.stop = pause_.stop || piece == 1; };
  JournalEntry ended = Taken("ended.iso", Bytes(300000, 2));
  EXPECT_EQ(Run(ended), RunEnd::kStopped);
  EXPECT_EQ(server_.jobs.size(), 1u);
  EXPECT_EQ(journal_->Read("ended.iso")->jobId, 1);
  EXPECT_NE(Out().find("ended.iso: stopping once this upload has ended"), std::string::npos) << Out();
  EXPECT_NE(Out().find("ended.iso: stopping after the upload; the next start follows job 1"),
            std::string::npos) << Out();

  // A second signal during the upload aborts it: the body never ends, the image waits.
  server_ = FakeServer();
  pause_ = FakePause();
  server_.onWrite = [&](int piece) { pause_.abort = pause_.stop = piece == 1; };
  JournalEntry entry = Taken("aborted.iso", Bytes(300000, 2));
  EXPECT_EQ(Run(entry), RunEnd::kStopped);
  EXPECT_TRUE(server_.jobs.empty());
  EXPECT_EQ(journal_->Read("aborted.iso")->state, ImageState::kUploading);
  EXPECT_TRUE(Exists(mover_->WorkPath("aborted.iso")));
}

// Disk full while the receipt is saved after the server accepted the job, and a done/ that
// cannot be written: the image stays in .work/ where a restart finds it, said so, never in
// failed/ and never reported done; once the fault clears it ends where it belongs.
TEST_F(ImageRunnerTest, AReceiptOrFolderThatCannotBeWrittenKeepsTheImageInWork) {
  struct Case {
    const char* name;
    std::function<void()> fault, clear;
  };
  const std::string blocker = journal_->PathOf("held1.iso") + ".tmp";
  const Case cases[] = {
      {"the journal cannot be written once the job was accepted",
       [&] { ::mkdir(blocker.c_str(), 0755); }, [&] { ::rmdir(blocker.c_str()); }},
      {"done/ cannot be written",
       [&] { RemoveTree(Path("done")); WriteText(Path("done"), "not a folder"); },
       [&] { ::unlink(Path("done").c_str()); ::mkdir(Path("done").c_str(), 0755); }},
  };
  int n = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    server_ = FakeServer();
    server_.onFinish = c.fault;
    const std::string name = "held" + std::to_string(++n) + ".iso";
    const std::string data = Bytes(90000, 8);
    JournalEntry entry = Taken(name, data);
    EXPECT_EQ(Run(entry), RunEnd::kHeld);
    EXPECT_EQ(ReadText(mover_->WorkPath(name)), data);
    EXPECT_TRUE(Exists(journal_->PathOf(name)));
    EXPECT_FALSE(Exists(Path("failed/" + name)));
    EXPECT_EQ(Out().find(name + ": done"), std::string::npos) << Out();
    EXPECT_NE(Err().find(name + ": done, but "), std::string::npos) << Err();
    EXPECT_NE(Err().find("it stays in .work/"), std::string::npos) << Err();
    EXPECT_EQ(server_.jobs.size(), 1u);

    c.clear();
    EXPECT_EQ(Settle(entry), RunEnd::kFinal);
    EXPECT_EQ(ReadText(Path("done/" + name)), data);
    EXPECT_EQ(Receipt("done", name).value("state", ""), "done");
    EXPECT_FALSE(Exists(journal_->PathOf(name)));
    EXPECT_NE(Out().find(name + ": done (done/" + name + ")"), std::string::npos) << Out();
  }
}

// Killed between the moves to done/: the restart finishes them, asking the server nothing.
TEST_F(ImageRunnerTest, MovesCutShortAreFinishedByTheRestart) {
  const std::string data = Bytes(4000, 6);
  JournalEntry entry = Taken("moved.iso", data, "moved.bmp");
  entry.state = ImageState::kDone;
  entry.jobId = 3;
  entry.final = mover_->ChooseFinal(entry, "done");
  ASSERT_TRUE(journal_->Write(entry));
  ASSERT_EQ(MoveNoReplace(mover_->WorkPath("moved.iso"), Path("done/moved.iso")), 0);
  JournalEntry read = *journal_->Read("moved.iso");
  EXPECT_EQ(Run(read), RunEnd::kFinal);
  EXPECT_EQ(ReadText(Path("done/moved.iso")), data);
  EXPECT_TRUE(Exists(Path("done/moved.bmp")));
  EXPECT_EQ(Receipt("done", "moved.iso").value("job_id", -1), 3);
  EXPECT_FALSE(Exists(journal_->PathOf("moved.iso")));
  EXPECT_TRUE(server_.log.empty()) << ::testing::PrintToString(server_.log);
}

TEST_F(ImageRunnerTest, NamesUpToTheFileSystemLimitGetTheirReceipt) {
  for (size_t length : {245u, 251u, 255u}) {
    SCOPED_TRACE(length);
    const std::string name = std::string(length - 4, 'n') + ".iso";
    // A second image of the same name in done/ already: the numbered name must fit too.
    for (int round = 0; round < 2; ++round) {
      JournalEntry entry = Taken(name, Bytes(5000, static_cast<unsigned>(round)));
      EXPECT_EQ(Run(entry), RunEnd::kFinal);
      EXPECT_EQ(entry.final->folder, "done");
      EXPECT_LE(entry.final->image.size(), 255u);
      EXPECT_LE(entry.final->receipt.size(), 255u);
      EXPECT_EQ(ReadJsonFile(Path("done/" + entry.final->receipt)).value("image", ""), name);
      EXPECT_TRUE(Exists(Path("done/" + entry.final->image)));
    }
  }
}

}  // namespace
}  // namespace tavonet::hotfolder::testing
