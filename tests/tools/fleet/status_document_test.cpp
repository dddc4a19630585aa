// SPDX-License-Identifier: GPL-2.0-or-later
// The status document: the fixed shape the status page reads, the board's receipts and totals,
// the status file written whole, and the text a person reads.
#include "fleet/status_document.h"

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <thread>

namespace tavonet::fleet {
namespace {

using nlohmann::json;
using std::chrono::hours;
using std::chrono::seconds;

// 2026-12-31T15:04:05Z
const WallTime kNoon = std::chrono::system_clock::from_time_t(1798729445);

// Fields left unset here, such as a.lastError or b.freeDiskBytes, have to turn up as null in the
// document. Times are offsets from kNoon, which is 15:04:05Z, so kNoon - 65 s reads 15:03:00Z.
StatusSnapshot Busy() {
  StatusSnapshot s;
  s.folder = "/srv/hot";
  s.pid = 1234;
  s.started = kNoon - hours(1);
  ServerView a;
  a.id = "127.0.0.1:8080";
  a.name = "burner-1";
  a.address = "127.0.0.1";
  a.port = 8080;
  a.since = kNoon - hours(1);
  a.burnRight = 0;
  a.freeDiskBytes = 123456789;
  a.unfinishedJobs = 1;
  a.lastRate = 104857600.0;
  a.upload = UploadView{"a.iso", 1048576, 67108864, {}};
  ServerView b;
  b.id = "127.0.0.1:8081";
  b.address = "127.0.0.1";
  b.port = 8081;
  b.state = "down";
  b.since = kNoon - seconds(30);
  b.lastError = "connection refused";
  b.nextRetry = kNoon + seconds(4);
  s.servers = {a, b};
  // The last element says what the entry is: left empty it becomes kind "image" with null discs,
  // and {true, 2, 3} becomes a folder's disc 2 of 3.
  s.queue = {{"b.iso", 67108864, kNoon - seconds(5), std::nullopt, {}},
             {"scans", 972800, kNoon - seconds(5), std::nullopt, {true, 2, 3}}};
  InFlightView f;
  f.image = "a.iso";
  f.server = "127.0.0.1:8080";
  f.state = hotfolder::ImageState::kUploading;
  f.bytesSent = 1048576;
  f.bytesTotal = 67108864;
  f.since = kNoon - seconds(65);
  s.inFlight = {f};
  s.imagesTaken = 10;
  s.today.date = "2026-12-31";
  return s;
}

TEST(StatusDocument, HasTheAgreedShape) {
  const json doc = StatusDocument(Busy(), kNoon);
  // Compared as JSON values: the order of keys does not matter, but a null key left out or an
  // extra key fails the test.
  const json expected = json::parse(R"({
    "version": 1, "generated": "2026-12-31T15:04:05Z", "folder": "/srv/hot",
    "watcher": {"pid": 1234, "started": "2026-12-31T14:04:05Z", "stopping": false},
    "servers": [
      {"id": "127.0.0.1:8080", "name": "burner-1", "address": "127.0.0.1", "port": 8080,
       "state": "up", "since": "2026-12-31T14:04:05Z", "burn_right": 0,
       "free_disk_bytes": 123456789, "unfinished_jobs": 1, "last_rate": 104857600.0,
       "upload": {"image": "a.iso", "bytes_sent": 1048576, "bytes_total": 67108864,
                  "kind": "image", "disc": null, "discs": null},
       "last_error": null, "next_retry": null},
      {"id": "127.0.0.1:8081", "name": null, "address": "127.0.0.1", "port": 8081,
       "state": "down", "since": "2026-12-31T15:03:35Z", "burn_right": null,
       "free_disk_bytes": null, "unfinished_jobs": 0, "last_rate": null, "upload": null,
       "last_error": "connection refused", "next_retry": "2026-12-31T15:04:09Z"}],
    "queue": [{"image": "b.iso", "size": 67108864, "since": "2026-12-31T15:04:00Z", "server": null,
               "kind": "image", "disc": null, "discs": null},
              {"image": "scans", "size": 972800, "since": "2026-12-31T15:04:00Z", "server": null,
               "kind": "folder", "disc": 2, "discs": 3}],
    "in_flight": [{"image": "a.iso", "server": "127.0.0.1:8080", "state": "uploading",
                   "job_id": null, "job_status": null, "bytes_sent": 1048576,
                   "bytes_total": 67108864, "since": "2026-12-31T15:03:00Z",
                   "kind": "image", "disc": null, "discs": null}],
    "receipts": [],
    "today": {"date": "2026-12-31", "images": 0, "bytes": 0, "discs": 0, "failures": 0,
              "uncertain": 0},
    "counters": {"images_taken": 10, "by_server": {}}
  })");
  EXPECT_EQ(doc, expected) << doc.dump(2);
}

TEST(StatusDocument, TheBoardKeepsReceiptsTotalsAndCounters) {
  StatusBoard board("/srv/hot", 1, kNoon - hours(20));  // started the day before
  // Uploads of 2.5 s, 20 s and 5000 s fall into different buckets of the histogram checked below.
  // The bytes add up to 2 * 67108864 + 1 = 134217729.
  board.RecordUpload("s1", 67108864, 2.5);
  board.RecordUpload("s1", 67108864, 20);
  board.RecordUpload("s1", 1, 5000);
  // Finished at 19:04:05Z on the 30th, so it counts for its server but not for today.
  board.RecordFinal({"old.iso", "done", "s1", 1, std::nullopt, 10, kNoon - hours(20), std::nullopt, std::nullopt}, 2);
  // i % 3 spreads the 60 images evenly: 20 done, 20 failed, 20 uncertain. Today's discs come from
  // the done ones alone, 20 * 3 = 60, while images and bytes count all 60.
  for (int i = 0; i < 60; ++i)
    board.RecordFinal({"img" + std::to_string(i) + ".iso", i % 3 == 0 ? "done" : i % 3 == 1 ? "failed" : "uncertain",
                       "s1", i, std::nullopt, 100, kNoon, std::nullopt, std::nullopt},
                      3);
  const json doc = StatusDocument(board.Snapshot(), kNoon);
  // The indexes below need this size, so the test stops here if it is wrong. The newest receipt
  // sits at 0, so index k holds img(59 - k) and 49 holds img10.
  ASSERT_EQ(doc["receipts"].size(), kStatusReceipts);
  EXPECT_EQ(doc["receipts"][0]["image"], "img59.iso");  // newest first
  EXPECT_EQ(doc["receipts"][49]["image"], "img10.iso");
  // Yesterday's image is not counted today.
  EXPECT_EQ(doc["today"], json::parse(R"({"date": "2026-12-31", "images": 60, "bytes": 6000,
                                          "discs": 60, "failures": 20, "uncertain": 20})"));
  const json& s1 = doc["counters"]["by_server"]["s1"];
  // 20 from the loop plus old.iso, since these counters do not restart with the day.
  EXPECT_EQ(s1["done"], 21);
  EXPECT_EQ(s1["failed"], 20);
  EXPECT_EQ(s1["uncertain"], 20);
  EXPECT_EQ(s1["bytes_uploaded"], 134217729);
  EXPECT_EQ(s1["upload_seconds"]["bounds"], json::parse("[1, 5, 15, 60, 300, 900, 3600]"));
  // Seven bounds give eight counts, the last for anything above 3600. 2.5 lands in the bucket up
  // to 5, 20 in the one up to 60, and 5000 in the last.
  EXPECT_EQ(s1["upload_seconds"]["counts"], json::parse("[0, 1, 0, 1, 0, 0, 0, 1]"));
  EXPECT_EQ(s1["upload_seconds"]["count"], 3);
  EXPECT_DOUBLE_EQ(s1["upload_seconds"]["sum"].get<double>(), 5022.5);

  // The next day's document starts today's totals at zero.
  const json tomorrow = StatusDocument(board.Snapshot(), kNoon + hours(12));
  // No receipt was recorded in between: the later time passed in is enough to reset the totals.
  EXPECT_EQ(tomorrow["today"]["date"], "2027-01-01");
  EXPECT_EQ(tomorrow["today"]["images"], 0);
}

// Each update sets the queue length and imagesTaken to the same i % 7, so a document built halfway
// through an update could show two different numbers. The test also relies on both being 0 before
// the first update.
TEST(StatusDocument, DocumentsTakenWhileThreadsUpdateAreWhole) {
  StatusBoard board("/srv/hot", 1, kNoon);
  std::thread writer([&] {
    for (int i = 0; i < 2000; ++i)
      board.Update([&](StatusSnapshot& s) {
        s.queue.assign(static_cast<size_t>(i % 7), QueuedView{"q.iso", 1, kNoon, std::nullopt, {}});
        s.imagesTaken = static_cast<uint64_t>(i % 7);
      });
  });
  for (int i = 0; i < 200; ++i) {
    const json doc = board.Document();
    EXPECT_EQ(doc["queue"].size(), doc["counters"]["images_taken"].get<size_t>());
  }
  // EXPECT does not return on a mismatch, so the join is still reached; destroying a thread object
  // that was not joined would end the process.
  writer.join();
}

// A folder with its .work directory inside. WriteStatusFile is given .work itself, ReadStatusFile
// the folder above it.
class StatusFile : public ::testing::Test {
 protected:
  void SetUp() override {
    char pattern[] = "/tmp/status-test-XXXXXX";
    ASSERT_NE(mkdtemp(pattern), nullptr);
    // mkdtemp fills in the X's in place, so the path is copied after the call.
    dir_ = pattern;
    ASSERT_EQ(mkdir((dir_ + "/.work").c_str(), 0755), 0);
  }
  void TearDown() override {
    // rmdir removes only empty directories, so the order runs from the inside out.
    unlink((dir_ + "/.work/" + kStatusFileName).c_str());
    rmdir((dir_ + "/.work").c_str());
    rmdir(dir_.c_str());
  }
  std::string dir_;
};

TEST_F(StatusFile, IsWrittenWholeAndReadBack) {
  std::string why;
  std::optional<json> none = ReadStatusFile(dir_, &why);
  EXPECT_FALSE(none);
  EXPECT_NE(why.find("is a watcher running"), std::string::npos);

  const json doc = StatusDocument(Busy(), kNoon);
  ASSERT_TRUE(WriteStatusFile(dir_ + "/.work", doc, &why)) << why;
  // A successful write leaves no temporary behind.
  EXPECT_FALSE(std::ifstream(dir_ + "/.work/" + kStatusFileName + ".tmp").good());
  const std::optional<json> back = ReadStatusFile(dir_, &why);
  ASSERT_TRUE(back) << why;
  EXPECT_EQ(*back, doc);

  // The unnamed stream closes at the end of the statement, so the cut-off text is in the file
  // before it is read.
  std::ofstream(dir_ + "/.work/" + kStatusFileName) << "{\"half\": ";
  EXPECT_FALSE(ReadStatusFile(dir_, &why));
  EXPECT_NE(why.find("not a status document"), std::string::npos);
}

TEST(StatusText, SaysEachServerTheQueueAndWhatIsInFlight) {
  StatusSnapshot s = Busy();
  // The escape byte in the name has to come out as ?, so the printed text carries no terminal
  // sequence from a file name.
  s.receipts.push_front({"c\x1b[2J.iso", "uncertain", "127.0.0.1:8080", 3, "no answer after the upload",
                         64, kNoon, "look at the server's jobs before dropping it again", std::nullopt});
  s.receipts.push_front({"photos", "done", "127.0.0.1:8080", std::nullopt, std::nullopt, 9000000,
                         kNoon, std::nullopt, 2});
  const std::string text = StatusText(StatusDocument(s, kNoon), kNoon + seconds(2));
  // The figures are rounded: 1048576 of 67108864 is 1.56%, shown as 2%, and 972800 bytes are 0.93
  // MiB, shown as 0.9.
  for (const char* part : {
           "folder /srv/hot: watcher 1234 since 2026-12-31T14:04:05Z",
           "127.0.0.1:8080 (burner-1): up since 2026-12-31T14:04:05Z, 1 unfinished, last upload "
           "100.0 MiB/s, uploading a.iso 1.0 MiB of 64.0 MiB (2%)",
           "127.0.0.1:8081: down since 2026-12-31T15:03:35Z, 0 unfinished, next try "
           "2026-12-31T15:04:09Z, last error: connection refused",
           "queue: 2 image(s)\n  b.iso, 64.0 MiB",
           "  scans/ (disc 2 of 3), 0.9 MiB",
           "photos/ (2 discs): done on 127.0.0.1:8080",
           "a.iso on 127.0.0.1:8080: uploading, 1.0 MiB of 64.0 MiB",
           "c?[2J.iso: uncertain on 127.0.0.1:8080, job 3: no answer after the upload (look at",
       })
    EXPECT_NE(text.find(part), std::string::npos) << part << "\n---\n" << text;
  // An old document says so.
  EXPECT_NE(StatusText(StatusDocument(s, kNoon), kNoon + seconds(60)).find("60 s old"),
            std::string::npos);
}

}  // namespace
}  // namespace tavonet::fleet
