// SPDX-License-Identifier: MIT
// ServerPropertiesImpl against a scripted peer: name checks, values and their absence, setters,
// the data sink type list, the internal version and which client a read uses.
#include "server/properties.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "base/wide_text.h"
#include "burn_peer.h"
#include "http/connection.h"
#include "protocol/burn_headers.h"
#include "scripted_http_peer.h"
#include "server/remote_server.h"
#include "server/server_status.h"

namespace tavonet::server {
namespace {

using testing::Ok;
using testing::ScriptedHttpPeer;

// 133120 is 2048 + 131072, that is 1 << 11 plus 1 << 17. Bit 18 is clear, so several sinks of one
// type are not allowed. The block has no job status; that comes from the job resource alone.
constexpr const char kFullStatus[] =
    "tn_ext_burn_right: 0\r\n"
    "tn_ext_server_status: 133120\r\n"  // bits 11 and 17
    "tn_ext_srv_location: Room 4\r\n"
    "tn_ext_srv_description: Disc robot\r\n"
    "tn_ext_srv_version: v1.2.30.400\r\n"
    "tn_ext_recorder_speed: 48\r\n"
    "tn_ext_free_disk_space: 4096\r\n";

std::string Text(WideText* text) {
  std::unique_ptr<WideText> owned(text);
  return owned ? base::Narrow(owned.get()) : std::string("<none>");
}

// The server is open but not logged in after SetUp; a test that needs a login calls LogIn itself.
// props_ is borrowed from server_, is not deleted here and must not be used after server_ is gone.
// peer_ is declared first and so outlives the server.
class PropertiesTest : public ::testing::Test {
 protected:
  void SetUp() override {
    peer_.On(testing::kUserResourceMatch, Ok(kFullStatus));
    peer_.On(testing::kStatusResourceMatch, Ok(kFullStatus));
    peer_.On(testing::kJobResourceMatch, Ok("tn_ext_job_status: 3\r\n"));
    server_ = testing::OpenOn(peer_.port());
    props_ = server_->GetProperties();
  }
  void LogIn() { ASSERT_EQ(server_->Login(u"alice", u"secret"), kLoginDone); }

  ScriptedHttpPeer peer_;
  std::unique_ptr<RemoteServerImpl> server_;
  ServerProperties* props_ = nullptr;
};

// All rows run without a login, which shows the order of the checks. A wrong type, wrong access or
// unknown name is reported as such, and only a known name that needs a login gives 2.
// WO_INT_SECRET gives 3 for a read rather than 5 for an unknown name, so access is judged from the
// prefix before the name is looked up.
TEST_F(PropertiesTest, NameChecksComeFirst) {
  struct Case {
    const char* name;
    // The lambdas capture nothing, so they convert to plain function pointers and each row can
    // make a different call.
    int (*call)(ServerProperties*);
    // The codes are written as numbers, so changing the value behind a constant fails here even if
    // the code still compiles.
    int result;
  };
  const Case cases[] = {
      {"GetInt of a string name",
       [](ServerProperties* p) { int v; return p->GetInt("RO_STR_HOSTNAME", &v); }, 8},
      {"GetInt of a null name", [](ServerProperties* p) { int v; return p->GetInt(nullptr, &v); },
       9},
      {"GetInt of a write-only name",
       [](ServerProperties* p) { int v; return p->GetInt("WO_INT_SECRET", &v); }, 3},
      {"GetInt of an unknown name",
       [](ServerProperties* p) { int v; return p->GetInt("RO_INT_NOSUCH", &v); }, 5},
      {"GetInt into null", [](ServerProperties* p) { return p->GetInt(kPropPortNumber, nullptr); },
       9},
      {"SetInt of a read-only name",
       [](ServerProperties* p) { return p->SetInt(kPropPortNumber, 1); }, 4},
      {"SetInt of a string name",
       [](ServerProperties* p) { return p->SetInt(kPropDataSinkTypes, 1); }, 8},
      {"SetInt64 of another name",
       [](ServerProperties* p) { return p->SetInt64("RW_INT_OTHER", 1, 0); }, 5},
      {"SetInt64 of a read-only name",
       [](ServerProperties* p) { return p->SetInt64(kPropUserJobId, 1, 0); }, 4},
      {"GetString of the internal version without its blank",
       [](ServerProperties* p) {
         WideText* t = nullptr;
         // Names are matched exactly: this one differs from kPropInternalServerVersion only by the
         // blank, and that is enough to give 5.
         return p->GetString("RO_STR_INTERNALSERVERVERSION", &t);
       },
       5},
      {"GetString of an int name",
       [](ServerProperties* p) {
         WideText* t = nullptr;
         return p->GetString(kPropPortNumber, &t);
       },
       8},
      {"GetString into null", [](ServerProperties* p) { return p->GetString(kPropHostName, nullptr); },
       9},
      {"SetString of a read-only name",
       [](ServerProperties* p) { return p->SetString(kPropHostName, nullptr); }, 4},
      {"SetString of another name",
       [](ServerProperties* p) { return p->SetString("RW_STR_OTHER", nullptr); }, 5},
      {"GetDouble of a double name",
       [](ServerProperties* p) { double v; return p->GetDouble("RO_DBL_RATE", &v); }, 5},
      {"GetDouble of an int name",
       [](ServerProperties* p) { double v; return p->GetDouble(kPropPortNumber, &v); }, 8},
      {"SetDouble of a read-only double",
       [](ServerProperties* p) { return p->SetDouble("RO_DBL_RATE", 1.0); }, 4},
      {"SetDouble of a writable double",
       [](ServerProperties* p) { return p->SetDouble("RW_DBL_RATE", 1.0); }, 5},
      {"job id needs a login",
       [](ServerProperties* p) { int v; return p->GetInt(kPropUserJobId, &v); }, 2},
      {"copies need a login",
       [](ServerProperties* p) { int v; return p->GetInt(kPropNumberOfCopies, &v); }, 2},
      {"job status needs a login",
       [](ServerProperties* p) { int v; return p->GetInt(kPropJobStatus, &v); }, 2},
      {"setting copies needs a login",
       [](ServerProperties* p) { return p->SetInt(kPropNumberOfCopies, 2); }, 2},
      {"sink types need a login",
       [](ServerProperties* p) {
         WideText* t = nullptr;
         return p->GetString(kPropDataSinkTypes, &t);
       },
       2},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(c.call(props_), c.result);
  }
}

TEST_F(PropertiesTest, ValuesOfTheLastReply) {
  LogIn();
  struct IntCase {
    const char* name;
    int value;
  };
  // The port and the recorder number are not in kFullStatus; they belong to the opened server.
  // Before an upload the job id is -1, and before any setter runs the copies are 1 and the
  // approximate size is 0.
  const IntCase ints[] = {
      {kPropPortNumber, peer_.port()}, {kPropRecorderName, 7}, {kPropDoesPrintLabel, 1},
      {kPropNeedsImageBeforeLabel, 0}, {kPropCanHandleManyDataSinksPerType, 0},
      {kPropCanBurnProt, 1},           {kPropRecorderSpeed, 48}, {kPropNumberOfCopies, 1},
      {kPropUserJobId, -1},            {kPropApproxTransferDataSize, 0},
      {kPropFreeUserDiscSpace, 4096},
  };
  for (const IntCase& c : ints) {
    SCOPED_TRACE(c.name);
    // -99 is not an expected value in the table, so a read that reports success without writing
    // its result is caught.
    int value = -99;
    EXPECT_EQ(props_->GetInt(c.name, &value), kPropertyDone);
    EXPECT_EQ(value, c.value);
  }
  struct TextCase {
    const char* name;
    const char* value;
  };
  const TextCase texts[] = {
      {kPropLocation, "Room 4"},
      {kPropDescription, "Disc robot"},
      {kPropHostName, "burner"},
      {kPropDisplayServerVersion, "v1.2.30.400"},
      {kPropInternalServerVersion, "001.002.030.400"},
      {kPropDataSinkTypes, ""},
  };
  for (const TextCase& c : texts) {
    SCOPED_TRACE(c.name);
    // Null asks GetString to create a new text, which Text then deletes.
    WideText* text = nullptr;
    EXPECT_EQ(props_->GetString(c.name, &text), kPropertyDone);
    EXPECT_EQ(Text(text), c.value);
  }
  // An existing text of this library is written in place; a host's own text is refused.
  base::WideTextImpl mine("old");
  // The text lives on the stack, so it is read with base::Narrow; handing it to Text would delete
  // it. The pointer must come back unchanged, since replacing it would leave the caller's own text
  // unwritten.
  WideText* into = &mine;
  EXPECT_EQ(props_->GetString(kPropHostName, &into), kPropertyDone);
  EXPECT_EQ(into, &mine);
  EXPECT_EQ(base::Narrow(&mine), "burner");
  // WideText offers only reading, so GetString has no way to write into a host's own class and has
  // to refuse it.
  struct HostText final : WideText {
    const char16_t* GetText() const override { return u"host"; }
    int GetLength() const override { return 4; }
  } hostText;
  WideText* foreign = &hostText;
  EXPECT_EQ(props_->GetString(kPropHostName, &foreign), kPropertyRejected);
}

TEST_F(PropertiesTest, ValuesAbsentFromTheLastReplyGiveSix) {
  LogIn();
  // The login reply carried all the status values, but each read fetches the status again. A good
  // reply that lacks a header makes the value absent, unlike a failed request, which leaves the
  // last known value in place. The job status is absent for another reason: no job exists yet.
  peer_.On(testing::kStatusResourceMatch, Ok("tn_ext_burn_right: 0\r\n"));
  for (const char* name : {kPropDoesPrintLabel, kPropNeedsImageBeforeLabel,
                           kPropCanHandleManyDataSinksPerType, kPropCanBurnProt,
                           kPropRecorderSpeed, kPropFreeUserDiscSpace, kPropJobStatus}) {
    SCOPED_TRACE(name);
    int value = -99;
    EXPECT_EQ(props_->GetInt(name, &value), kPropertyNotReported);
    // On failure the result is left untouched, so a caller must check the code before using it.
    EXPECT_EQ(value, -99);
  }
  for (const char* name : {kPropLocation, kPropDescription, kPropDisplayServerVersion,
                           kPropInternalServerVersion}) {
    SCOPED_TRACE(name);
    WideText* text = nullptr;
    EXPECT_EQ(props_->GetString(name, &text), kPropertyNotReported);
    EXPECT_EQ(text, nullptr);
  }
}

TEST_F(PropertiesTest, Setters) {
  LogIn();
  // A copy count of 0 or below is refused, and a refused value is not clamped to the nearest valid
  // one.
  EXPECT_EQ(props_->SetInt(kPropNumberOfCopies, 0), kPropertyOutOfRange);
  EXPECT_EQ(props_->SetInt(kPropNumberOfCopies, -3), kPropertyOutOfRange);
  EXPECT_EQ(props_->SetInt(kPropNumberOfCopies, 3), kPropertyDone);
  int value = 0;
  EXPECT_EQ(props_->GetInt(kPropNumberOfCopies, &value), kPropertyDone);
  EXPECT_EQ(value, 3);

  // The int is widened with its sign, so -1 fills all 64 bits of the size.
  EXPECT_EQ(props_->SetInt(kPropApproxTransferDataSize, -1), kPropertyDone);
  EXPECT_EQ(server_->Properties().ApproxSize(), 0xFFFFFFFFFFFFFFFFull);
  // The low 32 bits come first and the high ones second: 0x1 shifted left by 32 plus 0x89ABCDEF
  // gives 0x189ABCDEF.
  EXPECT_EQ(props_->SetInt64(kPropApproxTransferDataSize, 0x89ABCDEFu, 0x1u), kPropertyDone);
  EXPECT_EQ(server_->Properties().ApproxSize(), 0x189ABCDEFull);
  // GetInt hands out only the low 32 bits, and the high 0x1 is dropped without an error.
  // 0x89ABCDEF is negative as an int, hence the cast before comparing.
  EXPECT_EQ(props_->GetInt(kPropApproxTransferDataSize, &value), kPropertyDone);
  EXPECT_EQ(static_cast<uint32_t>(value), 0x89ABCDEFu);
}

TEST_F(PropertiesTest, DataSinkTypeList) {
  struct Case {
    const char* name;
    const char* serverStatus;  // flag word of the login reply
    const char* list;
    int result;
    uint64_t burnSetting;
  };
  // 262144 is 1 << 18, the flag that allows a count above 1. A count has to start with a digit, so
  // "+1" and " 1" read as 0: the list is accepted but announces no label. A count too large for
  // int is refused and does not wrap round. The burn setting is 1 only in the row with one image
  // and one label.
  const Case cases[] = {
      {"image and one label", "0", "TN_DATASINK_TYPE_IMAGE:1,TN_DATASINK_TYPE_LABEL:1", 1, 1},
      {"image only", "0", "TN_DATASINK_TYPE_IMAGE:1", 1, 0},
      {"no label", "0", "TN_DATASINK_TYPE_IMAGE:1,TN_DATASINK_TYPE_LABEL:0", 1, 0},
      {"empty list", "0", "", 1, 0},
      {"two labels without bit 18", "0", "TN_DATASINK_TYPE_LABEL:2", 9, 0},
      {"two images without bit 18", "0", "TN_DATASINK_TYPE_IMAGE:2,TN_DATASINK_TYPE_LABEL:1", 9,
       0},
      {"two labels with bit 18", "262144", "TN_DATASINK_TYPE_LABEL:2", 1, 0},
      {"count beyond int", "0", "TN_DATASINK_TYPE_LABEL:99999999999999999999", 9, 0},
      {"signed count reads 0", "0", "TN_DATASINK_TYPE_LABEL:+1", 1, 0},
      {"count after a blank reads 0", "0", "TN_DATASINK_TYPE_LABEL: 1", 1, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Each row scripts its own flag word for the login, so it uses a local peer and server instead
    // of the fixture's.
    ScriptedHttpPeer peer;
    peer.On(testing::kUserResourceMatch,
            Ok(std::string("tn_ext_burn_right: 0\r\ntn_ext_server_status: ") + c.serverStatus +
               "\r\n"));
    // This reply has no flag word, so the row with two labels can pass only if SetString judges
    // the list by the flags of the login reply.
    peer.On(testing::kStatusResourceMatch, Ok("tn_ext_burn_right: 0\r\n"));
    auto server = testing::OpenOn(peer.port());
    ASSERT_EQ(server->Login(u"alice", u"secret"), kLoginDone);
    ServerProperties* props = server->GetProperties();
    // A label announced before must not survive a list that does not announce one.
    server->SetLabelWanted(true);
    base::WideTextImpl list(c.list);
    EXPECT_EQ(props->SetString(kPropDataSinkTypes, &list), c.result);
    // A refused list also clears the label: the row with two images and one label expects 0
    // although it names a label.
    EXPECT_EQ(server->BurnSettingFlags(), c.burnSetting);
    WideText* back = nullptr;
    EXPECT_EQ(props->GetString(kPropDataSinkTypes, &back), kPropertyDone);
    // The list reads back exactly as given, even in the rows refused with 9. The stored text
    // therefore does not show whether the list was accepted; only the result of SetString does.
    EXPECT_EQ(Text(back), c.list);
  }
}

TEST(InternalVersion, Normalisation) {
  struct Case {
    const char* text;
    const char* normalised;  // null: refused
  };
  const Case cases[] = {
      {"v1.2.30.400", "001.002.030.400"}, {"v0.0.0.0", "000.000.000.000"},
      {"v999.10.99.9", "999.010.099.009"}, {"v01.2.3.4", "001.002.003.004"},
      {"v1.2.3", nullptr},                 {"v1.2.3.4.5", nullptr},
      {"v1000.0.0.0", nullptr},            {"vx.y.z.w", nullptr},
      {"1.2.3.4", nullptr},                {"V1.2.3.4", nullptr},
      {"v1..2.3", nullptr},                {"v1.2.3.4.", nullptr},
      {"v", nullptr},                      {"", nullptr},
      {"v1.2.3.99999999999999999999", nullptr},
      {"v0001.2.3.4", "001.002.003.004"}, {"v+1.2.3.4", nullptr},
      {"v 1.2.3.4", nullptr},              {"v1.2.3.4x", nullptr},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    // A refused version must leave the output as it was, so a caller can pass its current value
    // without losing it.
    std::string out = "kept";
    EXPECT_EQ(NormaliseVersion(c.text, out), c.normalised != nullptr);
    EXPECT_EQ(out, c.normalised != nullptr ? c.normalised : "kept");
  }
}

TEST_F(PropertiesTest, MalformedVersionKeepsTheInternalVersion) {
  LogIn();
  ASSERT_EQ(server_->Properties().InternalVersion(), "001.002.030.400");
  // The reply is fed to the status by hand, with no request to the peer. Refresh then finds the
  // three-part v1.2.3, reports kPropertyRejected and keeps the version from the login.
  protocol::BurnHeaders headers;
  const std::string block = "tn_ext_srv_version: v1.2.3\r\n";
  headers.ParseHeaderBlock(block.data(), block.data() + block.size());
  server_->Status().UpdateFromReply(&headers);
  EXPECT_EQ(server_->Properties().Refresh(), kPropertyRejected);
  EXPECT_EQ(server_->Properties().InternalVersion(), "001.002.030.400");
}

TEST_F(PropertiesTest, JobStatusReadUsesTheLoginClientOtherReadsTheStatusClient) {
  LogIn();
  // With a job id set, the read has a job to ask for; without one it would end as not reported.
  server_->Properties().SetJobId(17);
  // Drops the requests made by opening and login, so the count below covers this one read.
  peer_.ClearRequests();
  int value = 0;
  ASSERT_EQ(props_->GetInt(kPropJobStatus, &value), kPropertyDone);
  EXPECT_EQ(value, 3);
  auto requests = peer_.Requests();
  // Exactly one request: a logged-in read of the job status does not fetch the server status as
  // well.
  ASSERT_EQ(requests.size(), 1u);
  EXPECT_EQ(requests[0].target, "jobstatus/job.html?jobID=17");
  // The login client holds the job reply ...
  EXPECT_TRUE(protocol::BurnHeaders(server_->LoginConnection().GetHeaders()).JobStatus());

  // ... and keeps it while another read goes over the status client.
  peer_.ClearRequests();
  ASSERT_EQ(props_->GetInt(kPropRecorderSpeed, &value), kPropertyDone);
  requests = peer_.Requests();
  ASSERT_EQ(requests.size(), 1u);
  EXPECT_EQ(requests[0].target, "status/dyn_serverstatus_serverstatus.html");
  EXPECT_TRUE(protocol::BurnHeaders(server_->LoginConnection().GetHeaders()).JobStatus());
  // The status reply did carry a recorder speed, so its absence here proves that the reply went to
  // the other client. With one shared client it would have replaced the job reply.
  EXPECT_FALSE(protocol::BurnHeaders(server_->LoginConnection().GetHeaders()).RecorderSpeed());

  // Without a login the job status read also asks for the server status.
  auto fresh = testing::OpenOn(peer_.port());
  peer_.ClearRequests();
  // The read is refused, yet a request does go out, and it is for the server status and not for a
  // job. Code that counts requests must allow for it.
  EXPECT_EQ(fresh->GetProperties()->GetInt(kPropJobStatus, &value), kPropertyNeedsLogin);
  requests = peer_.Requests();
  ASSERT_EQ(requests.size(), 1u);
  EXPECT_EQ(requests[0].target, "status/dyn_serverstatus_serverstatus.html");
}

}  // namespace
}  // namespace tavonet::server
