// SPDX-License-Identifier: GPL-2.0-or-later
// The journal: a record read back as written, a failed write that leaves the previous record
// whole, and a folder of journals read after a crash.
#include "hotfolder/journal.h"

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include "hotfolder/folder_layout.h"
#include "hotfolder/name_text.h"
#include "runner_fixture.h"

namespace tavonet::hotfolder::testing {
namespace {

class JournalTest : public HotFolderFixture {};

TEST_F(JournalTest, ARecordReadsBackAsWrittenAndKeepsFieldsItDoesNotKnow) {
  JournalEntry entry;
  entry.image = "disc.iso";
  entry.state = ImageState::kFollowing;
  entry.jobId = 17;
  entry.takenBytes = 5000000000ULL;  // above 32 bits
  entry.statuses = {{1, "1 (queued)", "t1"}, {2, "2 (burning)", "t2"}};
  entry.outageWhileFollowing = true;
  entry.label.emplace();
  entry.label->file = "disc.bmp";
  entry.label->source = "beside";
  entry.extra = {{"from_a_newer_writer", 1}};
  ASSERT_TRUE(journal_->Write(entry));
  const std::optional<JournalEntry> read = journal_->Read("disc.iso");
  ASSERT_TRUE(read.has_value());
  EXPECT_EQ(read->ToJson(), entry.ToJson());
  EXPECT_EQ(read->extra.value("from_a_newer_writer", 0), 1);
  // Absent, not null or -1, until the server gave one.
  entry.jobId = -1;
  EXPECT_FALSE(entry.ToJson().contains("job_id"));
}

// A folder's journal: its plan, the record of each disc that ended, the run of the disc under
// way in the entry's own fields, and the discs not yet sent.
TEST_F(JournalTest, AFolderRecordReadsBackWithEveryDisc) {
  JournalEntry entry;
  entry.image = "scans";
  entry.state = ImageState::kFollowing;
  entry.jobId = 8;
  entry.imageSha256 = std::string(64, 'b');
  entry.manifestSha256 = std::string(64, 'c');
  entry.folder.emplace();
  FolderRecord& folder = *entry.folder;
  folder.medium = "dvd";
  folder.discBytes = 4700372992ULL;
  folder.date = 1700000000;
  folder.treeSha256 = std::string(64, 'a');
  folder.planned = {{"SCANS_1", 3, 900000, 972800}, {"SCANS_2", 3, 900000, 972800},
                    {"SCANS_3", 1, 300000, 370688}};
  folder.records = {{{"state", "done"}, {"job_id", 7}}, nullptr, nullptr};
  folder.disc = 2;
  ASSERT_TRUE(journal_->Write(entry));
  const std::optional<JournalEntry> read = journal_->Read("scans");
  ASSERT_TRUE(read.has_value());
  EXPECT_EQ(read->ToJson(), entry.ToJson());
  const nlohmann::json discs = read->ToJson()["folder"]["discs"];
  ASSERT_EQ(discs.size(), 3u);
  EXPECT_EQ(discs[0].value("job_id", -1), 7);
  EXPECT_EQ(discs[1].value("job_id", -1), 8);  // the disc under way: the entry's own run
  EXPECT_EQ(discs[1].value("manifest_sha256", ""), std::string(64, 'c'));
  EXPECT_EQ(discs[2].value("state", ""), "not-sent");
  EXPECT_EQ(read->UploadBytes(), 972800u);
  EXPECT_FALSE(read->folder->records[1].is_object()) << "the disc under way is the entry's own";
}

// A name that is not UTF-8 (Latin-1, cut sequences) or holds a backslash: the journal is valid
// JSON and names the image, its label and its final place byte for byte, so a restart finds it.
TEST_F(JournalTest, NamesAreKeptByteForByte) {
  for (const std::string name : {"caf\xE9.iso", "a\\b\xFF.iso", "\xE2\x82.iso", "\\xE9.iso"}) {
    SCOPED_TRACE(NameText(name));
    JournalEntry entry = Taken(name, "image", StemOf(name) + ".bmp");
    entry.state = ImageState::kFollowing;
    entry.final = FinalPlace{"done", NumberedName(name, 2), ReceiptNameOf(NumberedName(name, 2)),
                             StemOf(name) + "-2.bmp"};
    ASSERT_TRUE(journal_->Write(entry));
    const nlohmann::json strict = nlohmann::json::parse(ReadText(journal_->PathOf(name)), nullptr, false);
    ASSERT_FALSE(strict.is_discarded()) << "not valid JSON (UTF-8)";
    EXPECT_EQ(strict.value("image", ""), NameText(name));
    std::vector<std::string> unreadable;
    const std::vector<JournalEntry> all = journal_->ReadAll(&unreadable);
    EXPECT_TRUE(unreadable.empty());
    ASSERT_EQ(all.size(), 1u);
    EXPECT_EQ(all[0].image, name);
    EXPECT_EQ(all[0].label->file, StemOf(name) + ".bmp");
    EXPECT_EQ(all[0].final->image, entry.final->image);
    EXPECT_EQ(all[0].final->receipt, entry.final->receipt);
    EXPECT_EQ(all[0].final->label, entry.final->label);
    journal_->Remove(name);
  }
}

TEST_F(JournalTest, AFailedWriteLeavesThePreviousRecordWhole) {
  JournalEntry entry;
  entry.image = "disc.iso";
  entry.state = ImageState::kSentAwaitingAnswer;
  ASSERT_TRUE(journal_->Write(entry));
  // The temporary name taken (as by a full disk, which root's permissions cannot show).
  const std::string temp = journal_->PathOf("disc.iso") + ".tmp";
  ASSERT_EQ(::mkdir(temp.c_str(), 0755), 0);
  entry.state = ImageState::kAccepted;
  std::string why;
  EXPECT_FALSE(journal_->Write(entry, &why));
  EXPECT_NE(why.find("cannot write"), std::string::npos) << why;
  EXPECT_EQ(journal_->Read("disc.iso")->state, ImageState::kSentAwaitingAnswer);
  ::rmdir(temp.c_str());
}

TEST_F(JournalTest, AFolderOfJournalsIsReadInOrderOfTaking) {
  for (const char* name : {"b.iso", "a.iso", "c.iso"}) {
    JournalEntry entry;
    entry.image = name;
    entry.takenAt = std::string("2026-01-0") + (name[0] == 'b' ? "1" : name[0] == 'a' ? "2" : "3");
    ASSERT_TRUE(journal_->Write(entry));
  }
  // Litter of a write that never committed, and a record no program could have written whole.
  WriteText(journal_->PathOf("d.iso") + ".tmp", "{\"image\":");
  WriteText(Path(std::string(kWorkFolder) + "/.job-0000000000000000.json"), "{\"image\": \"x.iso\"");
  std::vector<std::string> unreadable;
  const std::vector<JournalEntry> all = journal_->ReadAll(&unreadable);
  ASSERT_EQ(all.size(), 3u);
  EXPECT_EQ(all[0].image, "b.iso");
  EXPECT_EQ(all[1].image, "a.iso");
  EXPECT_EQ(all[2].image, "c.iso");
  EXPECT_EQ(unreadable, std::vector<std::string>{".job-0000000000000000.json"});
  EXPECT_FALSE(Exists(journal_->PathOf("d.iso") + ".tmp"));
}

}  // namespace
}  // namespace tavonet::hotfolder::testing
