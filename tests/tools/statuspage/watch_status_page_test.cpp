// SPDX-License-Identifier: MIT
// tavonet watch with its status page (--status-http), run as a process against two tavonet-sim
// servers on loopback: after images are dropped, /status.json and /metrics tell what happened
// as the folders and the servers' own spools record it (counts per server and outcome, states,
// server names), and the page itself is served.
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <sys/stat.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <map>
#include <thread>

#include "exposition_checker.h"
#include "http_probe.h"
#include "tool_fixture.h"

namespace tavonet::testing {
namespace {

using nlohmann::json;
namespace fs = std::filesystem;

// Asks every 50 ms until ready() holds or the time is up. The callers' lambdas also store what
// they saw (a port, a parsed document), so after the return those variables hold the values of the
// last call.
bool WaitFor(const std::function<bool()>& ready, double seconds) {
  const auto end = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
  while (std::chrono::steady_clock::now() < end) {
    if (ready()) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  // One more try after the deadline, so a condition met during the last sleep still counts, and
  // ready() is called at least once even with seconds at 0.
  return ready();
}

// A simulator whose user alice has the password given; its jobs fail when failJobs.
class NamedSim {
 public:
  // Starts the simulator on a port the system picks ("--port 0") and learns its address from the
  // first line it prints. Without an "http=" field there, address_ stays empty, so the tests
  // assert on Address() before they use it.
  NamedSim(const std::string& password, const std::string& location, bool failJobs)
      : dir_(MakeTempDir()) {
    std::vector<std::string> argv = {SimPath(), "--port", "0", "--user", "alice:" + password,
                                     "--no-discovery", "--job-step-ms", "50", "--spool",
                                     dir_ + "/spool", "--location", location,
                                     "--description", location};
    if (failJobs) argv.push_back("--fail-jobs");
    process_ = std::make_unique<BackgroundProcess>(argv, dir_ + "/sim.out", dir_ + "/sim.err");
    const std::string line = process_->WaitFirstLine(10.0);
    const size_t http = line.find("http=");
    if (http != std::string::npos) address_ = line.substr(http + 5, line.find(' ', http) - http - 5);
  }
  ~NamedSim() {
    // The process has to end before its folder goes, or it could still write to the spool while
    // the tree is being removed.
    process_->Stop();
    RemoveTree(dir_);
  }
  const std::string& Address() const { return address_; }
  // Jobs the server made (its spool has a folder per job).
  int Jobs() const {
    int jobs = 0;
    // With the error code, a spool that cannot be opened gives an empty range and a count of 0
    // instead of an exception.
    std::error_code error;
    for (const auto& entry : fs::directory_iterator(dir_ + "/spool", error))
      if (entry.is_directory() && entry.path().filename().string().rfind("job-", 0) == 0) ++jobs;
    return jobs;
  }

 private:
  std::string dir_;
  std::string address_;
  std::unique_ptr<BackgroundProcess> process_;
};

// Final receipts in a folder of the hot folder, by the server they name.
std::map<std::string, int> ReceiptsByServer(const std::string& dir) {
  std::map<std::string, int> counts;
  std::error_code error;
  for (const auto& entry : fs::directory_iterator(dir, error)) {
    const std::string name = entry.path().filename().string();
    // The length test comes first: for a name under 5 characters, size() - 5 would wrap around and
    // compare would throw.
    if (name.size() < 5 || name.compare(name.size() - 5, 5, ".json") != 0) continue;
    // Parsing without exceptions turns unreadable JSON into a discarded value, which is_object()
    // then leaves out of the count.
    const json receipt = json::parse(ReadFileText(entry.path().string()), nullptr, false);
    if (receipt.is_object()) ++counts[receipt.value("server", "")];
  }
  return counts;
}

// The requirement stands in SetUp, so it is met before a test body starts any process.
class ToolStatusPageTest : public ::testing::Test {
 protected:
  void SetUp() override { TAVONET_REQUIRE_NETNS(); }
};

TEST_F(ToolStatusPageTest, StatusJsonAndMetricsTellWhatHappenedOnTwoServers) {
  const std::string password = RandomText(20);
  NamedSim good(password, "burner-good", false);
  NamedSim failing(password, "burner-failing", true);
  ASSERT_FALSE(good.Address().empty());
  ASSERT_FALSE(failing.Address().empty());
  const std::string base = MakeTempDir();
  const std::string hot = base + "/hot";
  ::mkdir(hot.c_str(), 0700);
  WriteFileText(base + "/password", password + "\n");

  // Short settle, polling and retry times keep the test quick. TAVONET_PASSWORD is removed from
  // the child's environment, so a value set where the tests run cannot stand in for the password
  // file.
  BackgroundProcess watcher({ToolPath(), "watch", hot, "--server", good.Address(), "--server",
                             failing.Address(), "--user", "alice", "--password-file",
                             base + "/password", "--settle", "0.3", "--interval", "0.05",
                             "--retry-first", "0.2", "--retry-max", "0.8", "--status-http",
                             "127.0.0.1:0"},
                            base + "/watch.out", base + "/watch.err", {{"TAVONET_PASSWORD", std::nullopt}});
  // "status page: http://127.0.0.1:PORT/ ..." among the events.
  int port = 0;
  ASSERT_TRUE(WaitFor([&] {
    const std::string err = ReadFileText(base + "/watch.out");
    const size_t at = err.find("status page: http://127.0.0.1:");
    // The text searched for is 30 characters long, so at + 30 is the first digit of the port.
    // While no digits are there yet, atoi gives 0 and the wait goes on.
    if (at != std::string::npos) port = std::atoi(err.c_str() + at + 30);
    return port > 0;
  }, 10)) << ReadFileText(base + "/watch.err");

  constexpr int kImages = 6;
  for (int i = 0; i < kImages; ++i) {
    const std::string name = hot + "/disc-" + std::to_string(i) + ".iso";
    // Written under another name and then renamed, so a name ending in .iso appears only with its
    // full contents. The sizes differ too, from 100000 to 100005 bytes.
    WriteFileText(name + ".part", RandomBytes(100000 + i));
    ::rename((name + ".part").c_str(), name.c_str());
  }
  json document;
  ASSERT_TRUE(WaitFor([&] {
    const auto answer = Exchange("127.0.0.1", port, GetRequest("/status.json"));
    // The last answer stays in document for the checks below and for the failure text. is_object()
    // must be tested before the keys are read, since operator[] with a key throws on a discarded
    // value; a missing key reads as null, with size 0.
    document = json::parse(answer.body, nullptr, false);
    return answer.status == 200 && document.is_object() && document["receipts"].size() == kImages &&
           document["in_flight"].empty();
  }, 60)) << document.dump(2) << ReadFileText(base + "/watch.err");

  // What happened, as the folders and the servers' spools record it.
  const auto done = ReceiptsByServer(hot + "/done");
  const auto failed = ReceiptsByServer(hot + "/failed");
  // The maps are const and at() throws for an unknown key, so a server without receipts is counted
  // as 0 through count().
  const int doneCount = done.count(good.Address()) ? done.at(good.Address()) : 0;
  const int failedCount = failed.count(failing.Address()) ? failed.at(failing.Address()) : 0;
  // Only receipts in the folder that fits their server are counted. With 4 done and 2 failed the
  // sum is 6; were one of the 4 to name the failing server, it would be 3 + 2 = 5 and the check
  // would fail.
  EXPECT_EQ(doneCount + failedCount, kImages);
  // Both servers had work (the scheduler spreads unfinished jobs): each count below is tested.
  EXPECT_GT(doneCount, 0);
  EXPECT_GT(failedCount, 0);
  // One job in the spool per receipt: an image sent twice would leave more job folders than
  // receipts.
  EXPECT_EQ(doneCount, good.Jobs());
  EXPECT_EQ(failedCount, failing.Jobs());

  EXPECT_EQ(document["version"], 1);
  EXPECT_EQ(document["folder"], hot);
  EXPECT_TRUE(document["queue"].empty());
  ASSERT_EQ(document["servers"].size(), 2u);
  std::map<std::string, json> servers;
  // Keyed by id, so the order in the document does not matter. Two entries with the same id would
  // fall together here and one of the two count checks below would fail.
  for (const json& server : document["servers"]) servers[server["id"]] = server;
  ASSERT_EQ(servers.count(good.Address()), 1u);
  ASSERT_EQ(servers.count(failing.Address()), 1u);
  for (const auto& [id, server] : servers) {
    SCOPED_TRACE(id);
    EXPECT_EQ(server["address"], "127.0.0.1");
    // The id must be the same address:port text that the simulator printed, as it is also the key
    // used in receipts and metric labels.
    EXPECT_EQ(id, "127.0.0.1:" + std::to_string(server["port"].get<int>()));
    EXPECT_TRUE(server["name"].is_null() || server["name"].is_string());
    EXPECT_EQ(server["state"], "up");
    EXPECT_EQ(server["unfinished_jobs"], 0);
  }
  // The same outcomes counted a second time, now from the document, to be compared with the counts
  // taken from the folders.
  int doneReceipts = 0, failedReceipts = 0;
  for (const json& receipt : document["receipts"]) {
    if (receipt["outcome"] == "done") {
      ++doneReceipts;
      EXPECT_EQ(receipt["server"], good.Address());
    } else {
      ++failedReceipts;
      EXPECT_EQ(receipt["outcome"], "failed");
      EXPECT_EQ(receipt["server"], failing.Address());
      EXPECT_TRUE(receipt["reason"].is_string());
    }
  }
  EXPECT_EQ(doneReceipts, doneCount);
  EXPECT_EQ(failedReceipts, failedCount);
  EXPECT_EQ(document["counters"]["images_taken"], kImages);

  // No image was dropped since the document was read, so both routes must give the same numbers.
  const auto metrics = Exchange("127.0.0.1", port, GetRequest("/metrics"));
  ASSERT_EQ(metrics.status, 200);
  const Exposition exposition = CheckExposition(metrics.body);
  for (const auto& problem : exposition.problems) ADD_FAILURE() << problem;
  // Values are compared as text, hence to_string on the expected side.
  EXPECT_EQ(ValueOf(exposition, "tavonet_watch_images_taken_total"), std::to_string(kImages));
  EXPECT_EQ(ValueOf(exposition, "tavonet_watch_images_finished_total",
                    {{"server", good.Address()}, {"outcome", "done"}}), std::to_string(doneCount));
  EXPECT_EQ(ValueOf(exposition, "tavonet_watch_images_finished_total",
                    {{"server", failing.Address()}, {"outcome", "failed"}}), std::to_string(failedCount));
  EXPECT_EQ(ValueOf(exposition, "tavonet_watch_upload_seconds_count", {{"server", good.Address()}}),
            std::to_string(doneCount));
  for (const std::string& id : {good.Address(), failing.Address()}) {
    SCOPED_TRACE(id);
    // The server's name as the document gives it ("" while it has none).
    const json& name = servers[id]["name"];
    // A name that is null in the document must appear as an empty label; get<std::string>() would
    // throw on null, so the type is tested first.
    EXPECT_EQ(ValueOf(exposition, "tavonet_watch_server_info",
                      {{"server", id}, {"name", name.is_string() ? name.get<std::string>() : ""}}), "1");
    EXPECT_EQ(ValueOf(exposition, "tavonet_watch_server_up", {{"server", id}}), "1");
    EXPECT_EQ(ValueOf(exposition, "tavonet_watch_unfinished_jobs", {{"server", id}}), "0");
  }
  EXPECT_EQ(ValueOf(exposition, "tavonet_watch_queue_length"), "0");

  const auto page = Exchange("127.0.0.1", port, GetRequest("/"));
  EXPECT_EQ(page.status, 200);
  EXPECT_EQ(Exchange("127.0.0.1", port, GetRequest("/status.json", "", "DELETE")).status, 405);
  // Stop() gives 0 only when the watcher exits by itself with status 0 after SIGTERM; death by a
  // signal gives -1. It also has to come before the folder is removed.
  EXPECT_EQ(watcher.Stop(), 0) << ReadFileText(base + "/watch.err");
  RemoveTree(base);
}

TEST_F(ToolStatusPageTest, ConfigFileKeysOpenATokenGuardedPageBeyondLoopback) {
  const std::string base = MakeTempDir();
  ::mkdir((base + "/hot").c_str(), 0700);
  WriteFileText(base + "/password", "pw\n");
  const std::string token = RandomText(32);
  WriteFileText(base + "/status.token", token + "\n");
  // Relative paths in the file start at its folder.
  WriteFileText(base + "/watch.conf",
                "folder = \"hot\"\nuser = \"alice\"\npassword_file = \"password\"\n"
                "status_http = \"0.0.0.0:0\"\nstatus_token_file = \"status.token\"\n"
                "[[server]]\naddress = \"127.0.0.1:" + std::to_string(ClosedLoopbackPort()) + "\"\n");
  BackgroundProcess watcher({ToolPath(), "watch", "--config", base + "/watch.conf", "--retry-first",
                             "0.2", "--retry-max", "0.5"},
                            base + "/watch.out", base + "/watch.err", {{"TAVONET_PASSWORD", std::nullopt}});
  int port = 0;
  std::string link;
  ASSERT_TRUE(WaitFor([&] {
    const std::string out = ReadFileText(base + "/watch.out");
    const size_t at = out.find("status page: http://0.0.0.0:");
    // When "sign-in link" has not been printed, the inner find gives npos, the outer search from
    // there gives npos too, and the wait goes on.
    const size_t sign = out.find("http://", out.find("sign-in link"));
    if (at == std::string::npos || sign == std::string::npos) return false;
    // Here the text before the port is 28 characters, two fewer than with 127.0.0.1.
    port = std::atoi(out.c_str() + at + 28);
    link = out.substr(sign, out.find_first_of(" \n", sign) - sign);
    return port > 0;
  }, 10)) << ReadFileText(base + "/watch.out") << ReadFileText(base + "/watch.err");

  // The client comes from loopback and is still refused: the token rule follows the address
  // listened on, not the one the client has.
  EXPECT_EQ(Exchange("127.0.0.1", port, GetRequest("/status.json")).status, 401);
  EXPECT_EQ(Exchange("127.0.0.1", port, GetRequest("/metrics", "Authorization: Bearer " + token + "\r\n")).status, 200);
  const auto signedIn = Exchange("127.0.0.1", port, GetRequest(link.substr(link.find("/login"))));
  ASSERT_EQ(signedIn.status, 303) << link;
  const std::string setCookie = HeaderOf(signedIn, "Set-Cookie");
  // A browser sends back just the name=value part of Set-Cookie, so the attributes from the first
  // semicolon on are cut off.
  const auto document = Exchange("127.0.0.1", port,
                                 GetRequest("/status.json", "Cookie: " + setCookie.substr(0, setCookie.find(';')) + "\r\n"));
  EXPECT_EQ(document.status, 200);
  // Being signed in must not reveal the token itself, neither in the document nor, below, in what
  // the watcher printed.
  EXPECT_EQ(document.body.find(token), std::string::npos);
  EXPECT_EQ(ReadFileText(base + "/watch.out").find(token), std::string::npos) << "the token was printed";
  EXPECT_EQ(watcher.Stop(), 0) << ReadFileText(base + "/watch.err");
  RemoveTree(base);
}

TEST_F(ToolStatusPageTest, NonLoopbackAddressWithoutTokenIsRefusedAtStart) {
  const std::string base = MakeTempDir();
  ::mkdir((base + "/hot").c_str(), 0700);
  WriteFileText(base + "/password", "pw\n");
  // The folder and the password file exist, which leaves the status address as the setting under
  // test. Other failures also give a non-zero exit code, so the message is checked as well.
  const ProcessResult result =
      RunTool({"watch", base + "/hot", "--server", "127.0.0.1:9", "--user", "alice",
               "--password-file", base + "/password", "--status-http", "0.0.0.0:0"},
              {}, 30);
  EXPECT_NE(result.exitCode, 0);
  EXPECT_NE(result.err.find("needs a token file (--status-token-file)"), std::string::npos) << result.err;
  RemoveTree(base);
}

}  // namespace
}  // namespace tavonet::testing
