// SPDX-License-Identifier: MIT
// End-to-end: libTavoNET.so, loaded as a host loads it and used through the public header
// only, against tavonet-sim processes on loopback. Creating the client broadcasts, so these
// tests run only inside the private network namespace of scripts/netns-run.
#include <openssl/evp.h>

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <regex>
#include <string>
#include <thread>
#include <vector>

#include <nlohmann/json.hpp>

#include "e2e_host.h"
#include "openssl_hex.h"
#include "sim_process.h"

namespace tavonet::testing {
namespace {

using namespace std::chrono_literals;

// Drives the loaded plug-in against simulator processes and compares what the two sides report.
// One Plugin serves the whole suite, while each test gets its own client and starts the simulators
// it needs. A test opens a server, logs in where it has to, and uploads the image before the
// label. Results are checked through return codes and properties, and in some tests also through
// the simulator's log or the job it wrote to disk. TearDown stops the simulators and expects clean
// exits.
std::string Sha256(const std::string& data) { return OpensslHex(EVP_sha256(), data); }

// Fills the string from a linear congruential generator, so the same size and seed give the same
// bytes on each run. Unsigned overflow wraps, and the top byte of the 32-bit state is taken: seed
// 5 gives 1222621274 after one step, whose top byte is 72.
std::string Pattern(std::size_t size, unsigned seed) {
  std::string data(size, '\0');
  unsigned x = seed;
  for (char& c : data) {
    x = x * 1103515245u + 12345u;
    c = static_cast<char>(x >> 24);
  }
  return data;
}

// Writes `data` into the sink in pieces; -1 when a write failed (the sink state tells why).
int WriteAll(DataSink& sink, const std::string& data, std::size_t piece = 65536) {
  for (std::size_t pos = 0; pos < data.size(); pos += piece) {
    // The last piece may be shorter: 100000 bytes go out as 65536 and then 34464. A write that
    // accepts fewer bytes than offered counts as failed, and empty data makes no write at all.
    int n = static_cast<int>(std::min(piece, data.size() - pos));
    if (sink.WriteData(data.data() + pos, n) != n) return -1;
  }
  return 0;
}

// Matches plain substrings and steps on by one character, so overlapping matches count too and
// "job=1" would also be found in "job=10".
int CountOf(const std::string& text, const std::string& what) {
  int n = 0;
  for (std::size_t pos = text.find(what); pos != std::string::npos; pos = text.find(what, pos + 1)) ++n;
  return n;
}

class E2EPlugin : public ::testing::Test {
 protected:
  static void SetUpTestSuite() { plugin_ = new Plugin(TAVONET_PLUGIN_PATH); }
  static void TearDownTestSuite() {
    // Unloads the library, so no object made by it may be left. Each test's client_ is gone by
    // now, destroyed together with its fixture.
    delete plugin_;
    plugin_ = nullptr;
  }
  void SetUp() override {
    // A skip here keeps the test body from running, but TearDown still runs; it then finds sims_
    // empty.
    if (std::getenv("TAVONET_NETNS") == nullptr) {
      GTEST_SKIP() << "creating the client broadcasts; run inside scripts/netns-run";
    }
    ASSERT_TRUE(plugin_->Ok()) << plugin_->Error();
    client_ = plugin_->Create();
    ASSERT_NE(client_, nullptr);
  }
  void TearDown() override {
    // A clean exit also says the sanitizers (when built in) found nothing in the simulator.
    for (auto& s : sims_) {
      // Stop returns false when there is no child, so a simulator that did not start is passed
      // over instead of being reported a second time.
      if (s->Pid() > 0) {
        EXPECT_TRUE(s->Stop()) << s->Log();
      }
    }
  }

  // The vector holds pointers, so a returned reference stays valit when later simulators are
  // added. A failed start is recorded as a test failure but does not end the test.
  SimProcess& StartSim(std::vector<std::string> args) {
    sims_.push_back(std::make_unique<SimProcess>());
    EXPECT_TRUE(sims_.back()->Start(args)) << sims_.back()->Error();
    return *sims_.back();
  }
  // Opens the simulator at 127.0.0.1; the result of OpenServer and the server (or null).
  std::pair<int, std::unique_ptr<RemoteServer>> Open(const SimProcess& sim) {
    HostServer descriptor("127.0.0.1", static_cast<int>(sim.HttpPort()));
    RemoteServer* server = nullptr;
    int result = client_->OpenServer(0, &descriptor, &server);
    // The raw pointer goes straight into a unique_ptr, so the caller owns the server; it stays
    // null if OpenServer did not set it.
    return {result, std::unique_ptr<RemoteServer>(server)};
  }
  std::unique_ptr<RemoteServer> OpenOk(const SimProcess& sim) {
    auto [result, server] = Open(sim);
    EXPECT_EQ(result, kOpenDone);
    // The move is required: server is a structured binding, which is not moved implicitly on
    // return, and a unique_ptr cannot be copied.
    return std::move(server);
  }
  static int Login(RemoteServer& server, const std::string& user, const std::string& password) {
    std::u16string u = Wide(user), p = Wide(password);
    return server.Login(u.c_str(), p.c_str());
  }
  static std::string GetString(RemoteServer& server, const char* name, int* result = nullptr) {
    WideText* text = nullptr;
    int r = server.GetProperties()->GetString(name, &text);
    if (result != nullptr) *result = r;
    std::string value = text != nullptr ? Narrow(text->GetText()) : "<none>";
    delete text;
    return value;
  }
  static int GetInt(RemoteServer& server, const char* name, int* result = nullptr) {
    // If GetInt leaves the value alone, -99 comes back and shows up in the caller's comparison.
    int value = -99;
    int r = server.GetProperties()->GetInt(name, &value);
    if (result != nullptr) *result = r;
    return value;
  }
  // Sets copies, size and sink types, and uploads an image; the EndData result.
  static int UploadImage(RemoteServer& server, const std::string& image, bool withLabel, int* writeResult = nullptr,
                         int* stateAfter = nullptr) {
    ServerProperties* p = server.GetProperties();
    EXPECT_EQ(p->SetInt(kPropNumberOfCopies, 2), kPropertyDone);
    EXPECT_EQ(p->SetInt64(kPropApproxTransferDataSize, static_cast<uint32_t>(image.size()), 0), kPropertyDone);
    HostText types(withLabel ? "TN_DATASINK_TYPE_IMAGE:1,TN_DATASINK_TYPE_LABEL:1" : "TN_DATASINK_TYPE_IMAGE:1");
    EXPECT_EQ(p->SetString(kPropDataSinkTypes, &types), kPropertyDone);
    std::unique_ptr<DataSink> sink(server.CreateDataSink(kDataSinkImage));
    // -100 means that no sink was created, and both output parameters are then left as they were.
    if (sink == nullptr) return -100;
    int written = WriteAll(*sink, image);
    if (writeResult != nullptr) *writeResult = written;
    // After a failed write EndData is not called; the state is read while the sink still exists,
    // because it tells the caller what went wrong.
    if (written != 0) {
      if (stateAfter != nullptr) *stateAfter = sink->GetState();
      return -1;
    }
    int end = sink->EndData();
    if (stateAfter != nullptr) *stateAfter = sink->GetState();
    return end;
  }
  // Uploads a label; its EndData result, and CheckLabelReply in `labelResult`.
  static int UploadLabel(RemoteServer& server, const std::string& label, int* labelResult) {
    std::unique_ptr<DataSink> sink(server.CreateDataSink(kDataSinkLabel));
    if (sink == nullptr) return -100;
    // On this path and the one above, labelResult keeps the caller's value. CheckLabelReply is
    // asked only after EndData has finished the upload.
    if (WriteAll(*sink, label) != 0) return -1;
    int end = sink->EndData();
    *labelResult = static_cast<LabelSink*>(sink.get())->CheckLabelReply();
    return end;
  }

  static Plugin* plugin_;
  std::unique_ptr<ClientInterface> client_;
  std::vector<std::unique_ptr<SimProcess>> sims_;
};

Plugin* E2EPlugin::plugin_ = nullptr;

TEST_F(E2EPlugin, DiscoversOpensAndReadsEveryProperty) {
  SimProcess& sim = StartSim({"--discovery-port", "5000", "--server-number", "7", "--user", "alice:secret",
                              "--location", "Room 4", "--description", "Test burner", "--recorder-speed",
                              "24", "--free-disk-space", "777"});
  // The client's discovery finds the simulator among whatever else answers in the namespace.
  bool found = false;
  // Discovery runs while the test waits, so the list is fetched afresh about every 100 ms until
  // the simulator appears or 8 s have passed.
  const auto until = std::chrono::steady_clock::now() + 8s;
  while (!found && std::chrono::steady_clock::now() < until) {
    std::unique_ptr<ServerInfoList> list(client_->GetServerList());
    ASSERT_NE(list, nullptr);
    for (int i = 0; i < list->GetCount(); ++i) {
      std::unique_ptr<ServerInfo> info(list->GetItem(i));
      // The HTTP port identifies this simulator among other answers; number and flag are checked
      // only on the matching entry.
      if (info != nullptr && info->GetPort() == static_cast<int>(sim.HttpPort())) {
        found = true;
        EXPECT_EQ(info->GetNumber(), 7);
        EXPECT_TRUE(info->GetFlag());
      }
    }
    if (!found) std::this_thread::sleep_for(100ms);
  }
  ASSERT_TRUE(found) << "discovery did not find port " << sim.HttpPort();

  std::unique_ptr<RemoteServer> server = OpenOk(sim);
  ASSERT_NE(server, nullptr);
  EXPECT_EQ(GetString(*server, kPropLocation), "Room 4");
  EXPECT_EQ(GetString(*server, kPropDescription), "Test burner");
  EXPECT_EQ(GetString(*server, kPropDisplayServerVersion), "v1.2.30.400");
  EXPECT_EQ(GetString(*server, kPropHostName), "127.0.0.1");
  EXPECT_EQ(GetInt(*server, kPropPortNumber), static_cast<int>(sim.HttpPort()));
  EXPECT_EQ(GetInt(*server, kPropDoesPrintLabel), 1);
  EXPECT_EQ(GetInt(*server, kPropNeedsImageBeforeLabel), 1);
  EXPECT_EQ(GetInt(*server, kPropCanHandleManyDataSinksPerType), 0);
  EXPECT_EQ(GetInt(*server, kPropCanBurnProt), 0);
  EXPECT_EQ(GetInt(*server, kPropRecorderSpeed), 24);
  EXPECT_EQ(GetInt(*server, kPropFreeUserDiscSpace), 777);
  int result = 0;
  // Before login only the result code matters here, so the returned value is ignored. The same
  // property is read again after login.
  GetInt(*server, kPropUserJobId, &result);
  EXPECT_EQ(result, kPropertyNeedsLogin);

  ASSERT_EQ(Login(*server, "alice", "secret"), kLoginDone);
  EXPECT_EQ(GetString(*server, kPropInternalServerVersion), "001.002.030.400");
  EXPECT_EQ(GetInt(*server, kPropNumberOfCopies), 1);
  // -1 means there is no job yet, since nothing has been uploaded.
  EXPECT_EQ(GetInt(*server, kPropUserJobId), -1);
}

TEST_F(E2EPlugin, LoginAnswersEveryBurnRight) {
  // The list after the password holds the burn rights to answer with: "5,0" gives 5 and then 0,
  // while a single 5 is given again on the retry.
  SimProcess& sim = StartSim({"--user", "alice:secret", "--user", "busy:pw:5,0", "--user", "busy2:pw:5",
                              "--user", "off:pw:1", "--user", "quota:pw:4", "--user", "three:pw:3"});
  struct Case {
    const char* name;
    const char* user;
    const char* password;
    int result;
  };
  const Case cases[] = {
      {"wrong password", "alice", "guess", kLoginFailed},
      {"unknown user", "mallory", "pw", kLoginFailed},
      {"granted", "alice", "secret", kLoginDone},
      {"busy once, granted on the retry", "busy", "pw", kLoginDone},
      {"busy twice", "busy2", "pw", kLoginFailed},
      {"account disabled", "off", "pw", kLoginBurnRight1},
      {"no quota", "quota", "pw", kLoginBurnRight4},
      {"burn right 3", "three", "pw", kLoginFailed},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Each case needs a new server object, because a second login on one that is already logged in
    // returns kLoginAlready, as checked below.
    std::unique_ptr<RemoteServer> server = OpenOk(sim);
    ASSERT_NE(server, nullptr);
    EXPECT_EQ(Login(*server, c.user, c.password), c.result);
  }
  std::unique_ptr<RemoteServer> server = OpenOk(sim);
  ASSERT_NE(server, nullptr);
  ASSERT_EQ(Login(*server, "alice", "secret"), kLoginDone);
  EXPECT_EQ(Login(*server, "alice", "secret"), kLoginAlready);
  // The retries the server saw: two logins of busy2, one answered 5 then 0 for busy.
  const std::string log = sim.Log();
  EXPECT_EQ(CountOf(log, "user=busy2 burn_right=5"), 2) << log;
  // The space after "busy" keeps the lines of busy2 out of this count.
  EXPECT_EQ(CountOf(log, "user=busy burn_right=5"), 1) << log;
  EXPECT_EQ(CountOf(log, "user=busy burn_right=0"), 1) << log;
  // The password must not show up in the simulator's log.
  EXPECT_EQ(log.find("secret"), std::string::npos);
}

TEST_F(E2EPlugin, BurnJobArrivesUnchangedAndEndsDone) {
  // The process id keeps test processes running at the same time apart; a directory left under the
  // same name is cleared first.
  const std::string spool = ::testing::TempDir() + "e2e-spool-" + std::to_string(::getpid());
  std::filesystem::remove_all(spool);
  std::filesystem::create_directories(spool);
  SimProcess& sim = StartSim({"--user", "alice:secret", "--spool", spool, "--job-step-ms", "100",
                              "--first-job-id", "40"});
  std::unique_ptr<RemoteServer> server = OpenOk(sim);
  ASSERT_NE(server, nullptr);
  ASSERT_EQ(Login(*server, "alice", "secret"), kLoginDone);

  // 5 MiB is 80 full pieces of 65536 bytes, and the extra 4097 bytes make a short last piece, so
  // both cases of WriteAll are used.
  const std::string image = Pattern(5 * 1024 * 1024 + 4097, 11);
  int state = 0;
  EXPECT_EQ(UploadImage(*server, image, true, nullptr, &state), kSinkOpen);
  EXPECT_EQ(GetInt(*server, kPropUserJobId), 40);
  const std::string label = Pattern(240 * 240 * 3 + 54, 12);
  int labelResult = -1;
  EXPECT_EQ(UploadLabel(*server, label, &labelResult), kSinkOpen);
  EXPECT_EQ(labelResult, kLabelAdded);

  std::vector<int> seen;
  const auto until = std::chrono::steady_clock::now() + 5s;
  // Only changes of status are stored, so seen lists the states in order without repeats. Polling
  // every 20 ms against steps of 100 ms leaves several chances to catch each step.
  while (std::chrono::steady_clock::now() < until && (seen.empty() || seen.back() != 4)) {
    int status = GetInt(*server, kPropJobStatus);
    if (seen.empty() || seen.back() != status) seen.push_back(status);
    std::this_thread::sleep_for(20ms);
  }
  ASSERT_FALSE(seen.empty());
  EXPECT_EQ(seen.back(), 4);  // done
  EXPECT_NE(std::find(seen.begin(), seen.end(), 3), seen.end()) << "printing the label was never seen";

  std::ifstream in(spool + "/job-40/job.json");
  // With exceptions turned off, a missing or broken file gives a discarded value, which the next
  // check reports as an ordinary test failure.
  nlohmann::json job = nlohmann::json::parse(in, nullptr, false);
  ASSERT_FALSE(job.is_discarded());
  EXPECT_EQ(job["user"], "alice");
  EXPECT_EQ(job["copies"], 2);
  EXPECT_EQ(job["burn_setting"], 1);
  EXPECT_EQ(job["approx_size"], image.size());
  EXPECT_EQ(job["image"]["size"], image.size());
  // Equal hashes show that the pieces arrived complete and in order, which the size alone would
  // not.
  EXPECT_EQ(job["image"]["sha256"], Sha256(image));
  EXPECT_EQ(job["label"]["size"], label.size());
  EXPECT_EQ(job["label"]["sha256"], Sha256(label));
  EXPECT_TRUE(std::regex_match(job["image"]["name"].get<std::string>(), std::regex("alice_[0-9]+_[0-9]+\\.tvg")));
  server.reset();
  std::filesystem::remove_all(spool);
}

TEST_F(E2EPlugin, StrictNonceChallengeIsAnsweredOnTheNextUpload) {
  SimProcess& sim = StartSim({"--user", "alice:secret", "--strict-nonce"});
  std::unique_ptr<RemoteServer> server = OpenOk(sim);
  ASSERT_NE(server, nullptr);
  ASSERT_EQ(Login(*server, "alice", "secret"), kLoginDone);
  const std::string image = Pattern(100000, 5);
  // The built-in nonce is refused with a challenge; the next upload answers it.
  EXPECT_EQ(UploadImage(*server, image, false), kSinkUploadFailed);
  EXPECT_EQ(UploadImage(*server, image, false), kSinkOpen);
  EXPECT_EQ(GetInt(*server, kPropUserJobId), 1);
  // One 401 and one 200 show that the refused upload was not repeated behind the host's back; the
  // second call made the successful request.
  const std::string log = sim.Log();
  EXPECT_EQ(CountOf(log, "-> 401"), 1) << log;
  EXPECT_EQ(CountOf(log, "-> 200 job=1"), 1) << log;
}

TEST_F(E2EPlugin, OpenFaultsEndInTheirResults) {
  struct Case {
    const char* name;
    std::vector<std::string> args;
    int open;
  };
  const Case cases[] = {
      {"protocol version 2", {"--protocol-version", "2"}, kOpenNewerProtocol},
      {"protocol version resource fails", {"--status-code", "version=500"}, kOpenNoProtocol},
      {"status without a burn right", {"--omit", "burn-right"}, kOpenNoProtocol},
      {"normal", {}, kOpenDone},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    SimProcess& sim = StartSim(c.args);
    // Uses Open and not OpenOk, since a failed open is the expected outcome of most cases. A
    // server object must come back exactly when the result is kOpenDone.
    auto [result, server] = Open(sim);
    EXPECT_EQ(result, c.open);
    EXPECT_EQ(server != nullptr, c.open == kOpenDone);
  }
}

TEST_F(E2EPlugin, UploadFaultsEndInTheirResults) {
  // The kernel can buffer data that the peer will never read, so a small image might be written in
  // full before the broken connection is noticed. These 4 MiB take 64 writes, which gives a later
  // one the chance to fail.
  const std::string image = Pattern(4 * 1024 * 1024, 7);
  struct Case {
    const char* name;
    std::vector<std::string> args;
    bool writeFails;  // a WriteData returns -1, else EndData gives `result`
    int result;       // EndData result, or the sink state after the failed write
  };
  const Case cases[] = {
      {"reset after 64 KiB", {"--reset-after", "image=65536"}, true, kSinkSendFailed},
      {"closed after 64 KiB", {"--close-after", "image=65536"}, true, kSinkSendFailed},
      {"closed after the head", {"--close-after", "image=0"}, true, kSinkSendFailed},
      {"image answered 500", {"--status-code", "image=500"}, false, kSinkUploadFailed},
      {"image reply without job id", {"--omit", "job-id"}, false, kSinkUploadFailed},
      {"image answered 401", {"--status-code", "image=401"}, false, kSinkUploadFailed},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<std::string> args = c.args;
    args.insert(args.end(), {"--user", "alice:secret"});
    SimProcess& sim = StartSim(args);
    std::unique_ptr<RemoteServer> server = OpenOk(sim);
    ASSERT_NE(server, nullptr);
    ASSERT_EQ(Login(*server, "alice", "secret"), kLoginDone);
    int written = 0;
    int state = 0;
    const auto start = std::chrono::steady_clock::now();
    int end = UploadImage(*server, image, false, &written, &state);
    // A broken connection must end in an error within this time and not leave the upload hanging.
    EXPECT_LT(std::chrono::steady_clock::now() - start, 15s);
    // When a write fails, UploadImage returns -1 without calling EndData, so the expected code is
    // compared with the sink's state instead.
    if (c.writeFails) {
      EXPECT_EQ(written, -1);
      EXPECT_EQ(state, c.result);
    } else {
      EXPECT_EQ(end, c.result);
    }
    // No failed upload may leave a job id behind, including the case where the reply lacks one.
    EXPECT_EQ(GetInt(*server, kPropUserJobId), -1);
  }
}

TEST_F(E2EPlugin, LabelRepliesEndInTheirResults) {
  struct Case {
    const char* name;
    std::vector<std::string> args;
    int labelResult;
  };
  // The two hexadecimal results are status bits: 0x80000 is bit 19 alone, and 0x80800 is bit 19
  // together with bit 11 (0x800).
  const Case cases[] = {
      {"added", {}, kLabelAdded},
      {"wrong label id", {"--label-reply", "WRONG_LABEL_ID"}, kLabelWrongId},
      // LABEL_NOT_ADDED gives the server status: here bit 19 alone (bit 11 cleared).
      {"no label printer", {"--no-label-printer"}, 0x80000},
      {"label answered 401", {"--status-code", "label=401"}, kLabelUnauthorized},
      {"label answered 404", {"--status-code", "label=404"}, kLabelOtherReply},
      {"label answered 500", {"--status-code", "label=500"}, 0x80800},
      {"no label reply", {"--omit", "label-reply"}, kLabelNoReply},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<std::string> args = c.args;
    args.insert(args.end(), {"--user", "alice:secret"});
    SimProcess& sim = StartSim(args);
    std::unique_ptr<RemoteServer> server = OpenOk(sim);
    ASSERT_NE(server, nullptr);
    ASSERT_EQ(Login(*server, "alice", "secret"), kLoginDone);
    // The label belongs to a job, so the image has to be accepted first, with a label announced in
    // the sink types. Otherwise the label result would say nothing about the case.
    ASSERT_EQ(UploadImage(*server, Pattern(50000, 3), true), kSinkOpen);
    int labelResult = -1;
    int end = UploadLabel(*server, Pattern(3000, 4), &labelResult);
    EXPECT_EQ(labelResult, c.labelResult);
    // EndData succeeds only for an added label; the other label results come with
    // kSinkUploadFailed.
    EXPECT_EQ(end, c.labelResult == kLabelAdded ? kSinkOpen : kSinkUploadFailed);
  }
}

TEST_F(E2EPlugin, JobFailureAndReplyFaultsReachTheHost) {
  SimProcess& failing = StartSim({"--user", "alice:secret", "--fail-jobs", "--job-step-ms", "50"});
  std::unique_ptr<RemoteServer> server = OpenOk(failing);
  ASSERT_NE(server, nullptr);
  ASSERT_EQ(Login(*server, "alice", "secret"), kLoginDone);
  ASSERT_EQ(UploadImage(*server, Pattern(10000, 9), false), kSinkOpen);
  int status = -1;
  const auto until = std::chrono::steady_clock::now() + 3s;
  // Stops as soon as the failed state shows up, or after 3 s, when the check below reports the
  // last status read.
  while (std::chrono::steady_clock::now() < until && status != 5) {
    status = GetInt(*server, kPropJobStatus);
    std::this_thread::sleep_for(20ms);
  }
  EXPECT_EQ(status, 5);  // failed

  // A login reply reset after its head, and one split in two, are failed logins, not hangs.
  for (const char* fault : {"--reset-after", "--split-reply"}) {
    SCOPED_TRACE(fault);
    // The value depends on the fault: the reset comes after 0 bytes of the user reply, while the
    // split is set at 300.
    SimProcess& sim = StartSim({"--user", "alice:secret", fault, std::string(fault) == "--split-reply" ? "user=300" : "user=0"});
    std::unique_ptr<RemoteServer> s = OpenOk(sim);
    ASSERT_NE(s, nullptr);
    const auto start = std::chrono::steady_clock::now();
    int result = Login(*s, "alice", "secret");
    EXPECT_LT(std::chrono::steady_clock::now() - start, 12s);
    // Only the reset ends in a failed login, and its error code must have a message in the
    // plug-in. The split reply must still log in.
    if (std::string(fault) == "--reset-after") {
      EXPECT_EQ(result, kLoginFailed);
      EXPECT_NE(s->GetLastError(), 0u);
      EXPECT_FALSE(plugin_->Message(s->GetLastError()).empty());
    } else {
      // The client reads on until the reply head is complete.
      EXPECT_EQ(result, kLoginDone);
    }
  }
}

}  // namespace
}  // namespace tavonet::testing
