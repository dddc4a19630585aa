// SPDX-License-Identifier: GPL-2.0-or-later
// tavonet run as a process against tavonet-sim on loopback, opened as HOST:PORT: each command's
// output and exit status, a burn whose spooled files match what was sent, the failure lines,
// and a password that shows up nowhere.
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <thread>

#include "tool_fixture.h"

namespace tavonet::testing {
namespace {

using nlohmann::json;

std::string Replace(std::string text, const std::string& from, const std::string& to) {
  for (size_t at = text.find(from); at != std::string::npos; at = text.find(from, at + to.size())) {
    text.replace(at, from.size(), to);
  }
  return text;
}

// Lines of standard error that the tool wrote as failures or warnings.
std::vector<std::string> ToolLines(const std::string& err) {
  std::vector<std::string> out;
  for (const std::string& line : Lines(err)) {
    if (line.rfind("tavonet:", 0) == 0) out.push_back(line);
  }
  return out;
}

// A pseudo-terminal for the tool's prompt: its master, and its slave opened without becoming
// this process's controlling terminal. error names the step that failed ("" when none).
struct PseudoTerminal {
  int master = -1;
  int slave = -1;
  std::string slavePath;
  std::string error;
};

PseudoTerminal OpenPseudoTerminal() {
  PseudoTerminal pty;
  pty.master = ::posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
  if (pty.master < 0) {
    pty.error = "posix_openpt";
  } else if (::grantpt(pty.master) != 0) {
    pty.error = "grantpt";
  } else if (::unlockpt(pty.master) != 0) {
    pty.error = "unlockpt";
  } else {
    pty.slavePath = ::ptsname(pty.master);
    pty.slave = ::open(pty.slavePath.c_str(), O_RDWR | O_NOCTTY | O_CLOEXEC);
    if (pty.slave < 0) pty.error = "open " + pty.slavePath;
  }
  return pty;
}

// In a forked child: runs the tool so that it prompts for alice's password on tty (its standard
// input and output), its standard error going to errFd. Never returns.
[[noreturn]] void ExecPromptingTool(const std::string& tool, int tty, int errFd) {
  ::dup2(tty, STDIN_FILENO);
  ::dup2(tty, STDOUT_FILENO);
  ::dup2(errFd, STDERR_FILENO);
  ::unsetenv("TAVONET_PASSWORD");
  ::execl(tool.c_str(), tool.c_str(), "info", "127.0.0.1:1", "--user", "alice",
          static_cast<char*>(nullptr));
  ::_exit(127);
}

// A folder with an image, a label and a password file for alice.
struct BurnFiles {
  explicit BurnFiles(const Sim& sim, size_t imageBytes = 3 * 1024 * 1024 + 17)
      : dir(MakeTempDir()), image(RandomBytes(imageBytes)), label(SmallBmp(64, 48)) {
    WriteFileText(ImagePath(), image);
    WriteFileText(LabelPath(), label);
    WriteFileText(PasswordPath(), sim.Password() + "\n");
  }
  ~BurnFiles() { RemoveTree(dir); }
  std::string ImagePath() const { return dir + "/disc.tvg"; }
  std::string LabelPath() const { return dir + "/label.bmp"; }
  std::string PasswordPath() const { return dir + "/password"; }

  std::string dir;
  std::string image;
  std::string label;
};

class ToolTest : public ::testing::Test {
 protected:
  void SetUp() override { TAVONET_REQUIRE_NETNS(); }
};

TEST_F(ToolTest, InfoPrintsEveryPropertyWithoutLogin) {
  Sim sim;
  ASSERT_TRUE(sim.Started()) << sim.Log();
  const ProcessResult r = RunTool({"info", sim.Address()});
  EXPECT_EQ(r.exitCode, 0) << r.err;
  const std::string expected =
      "server:                    127.0.0.1:PORT\n"
      "host name:                 127.0.0.1\n"
      "location:                  Lab\n"
      "description:               tavonet-sim reference burn server\n"
      "display version:           v1.2.30.400\n"
      "internal version:          (read at login)\n"
      "port:                      PORT\n"
      "recorder speed:            48\n"
      "free disc space:           4096 MiB\n"
      "prints labels:             yes\n"
      "needs image before label:  yes\n"
      "many uploads per type:     no\n"
      "can burn protected discs:  no\n";
  EXPECT_EQ(r.out, Replace(expected, "PORT", std::to_string(sim.Port())));
  EXPECT_EQ(r.err, "");
}

TEST_F(ToolTest, InfoJsonSaysNotReportedAsNullAndReadsLoginValues) {
  struct Case {
    const char* name;
    std::vector<std::string> simArgs;
    bool login;
    json expected;  // keys that must hold exactly these values
  };
  const Case cases[] = {
      {"values omitted by the server",
       {"--omit", "location", "--omit", "version", "--omit", "recorder-speed", "--omit",
        "free-disk-space", "--no-label-printer"},
       false,
       {{"location", nullptr},
        {"display_version", nullptr},
        {"internal_version", nullptr},
        {"recorder_speed", nullptr},
        {"free_disc_space", nullptr},
        {"prints_labels", false},
        {"logged_in", false}}},
      {"no server status flag word",
       {"--omit", "server-status"},
       false,
       {{"prints_labels", nullptr}, {"can_burn_protected", nullptr}, {"location", "Lab"}}},
      {"logged in: internal version and copies",
       {"--server-version", "v3.14.159.2"},
       true,
       {{"display_version", "v3.14.159.2"},
        {"internal_version", "003.014.159.002"},
        {"copies", 1},
        {"logged_in", true}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Sim sim(c.simArgs);
    ASSERT_TRUE(sim.Started()) << sim.Log();
    std::vector<std::string> args = {"info", sim.Address(), "--json"};
    EnvChanges env;
    if (c.login) {
      args.insert(args.end(), {"--user", "alice"});
      env["TAVONET_PASSWORD"] = sim.Password();
    }
    const ProcessResult r = RunTool(args, env);
    ASSERT_EQ(r.exitCode, 0) << r.err;
    const json got = json::parse(r.out);
    for (const auto& [key, value] : c.expected.items()) {
      EXPECT_EQ(got.value(key, json("<missing>")), value) << key;
    }
  }
}

TEST_F(ToolTest, BurnWithLabelSpoolsBothFilesUnchangedAndFollowsTheJob) {
  Sim sim;
  ASSERT_TRUE(sim.Started()) << sim.Log();
  BurnFiles files(sim);
  const ProcessResult r =
      RunTool({"burn", sim.Address(), files.ImagePath(), "--label", files.LabelPath(), "--copies",
               "2", "--watch", "--interval", "0.1", "--user", "alice"},
              {{"TAVONET_PASSWORD", sim.Password()}});
  ASSERT_EQ(r.exitCode, 0) << r.err;
  const std::vector<std::string> out = Lines(r.out);
  ASSERT_GE(out.size(), 4u) << r.out;
  EXPECT_EQ(out[0], "job id: 1");
  EXPECT_EQ(out[1], "label: added");
  EXPECT_EQ(out[2].rfind("job 1: 1 (queued) after ", 0), 0u) << out[2];
  EXPECT_EQ(out.back().rfind("job 1: 4 (done) after ", 0), 0u) << out.back();

  EXPECT_EQ(ReadFileText(sim.Spool() + "/job-1/image.tvg"), files.image);
  EXPECT_EQ(ReadFileText(sim.Spool() + "/job-1/label.bmp"), files.label);
  const json job = json::parse(ReadFileText(sim.Spool() + "/job-1/job.json"));
  EXPECT_EQ(job.value("copies", 0), 2) << job.dump();

  // Standard error is no terminal here: plain lines, no carriage returns, ending at 100%.
  EXPECT_EQ(r.err.find('\r'), std::string::npos);
  const std::vector<std::string> err = Lines(r.err);
  ASSERT_FALSE(err.empty());
  const auto last = std::find_if(err.rbegin(), err.rend(),
                                 [](const std::string& l) { return l.rfind("image ", 0) == 0; });
  ASSERT_NE(last, err.rend()) << r.err;
  EXPECT_EQ(last->rfind("image 100%  3.0 MiB of 3.0 MiB  ", 0), 0u) << *last;
}

// A server that takes only nonces it issued answers the first upload after a login with a
// challenge; the tool sends that upload once more, answering it, and says so.
TEST_F(ToolTest, BurnOnAServerThatChecksNoncesSendsTheChallengedUploadAgain) {
  Sim sim({"--strict-nonce"});
  ASSERT_TRUE(sim.Started()) << sim.Log();
  BurnFiles files(sim, 300000);
  const ProcessResult r =
      RunTool({"burn", sim.Address(), files.ImagePath(), "--label", files.LabelPath(), "--user",
               "alice"},
              {{"TAVONET_PASSWORD", sim.Password()}});
  ASSERT_EQ(r.exitCode, 0) << r.err;
  EXPECT_NE(r.err.find(" asked for authentication; sending the image again\n"), std::string::npos)
      << r.err;
  EXPECT_EQ(r.err.find("sending the label again"), std::string::npos) << r.err;
  EXPECT_EQ(Lines(r.out).at(0), "job id: 1");
  EXPECT_EQ(ReadFileText(sim.Spool() + "/job-1/image.tvg"), files.image);
  EXPECT_EQ(ReadFileText(sim.Spool() + "/job-1/label.bmp"), files.label);
}

TEST_F(ToolTest, BurnJsonReportFromPasswordFile) {
  Sim sim;
  ASSERT_TRUE(sim.Started()) << sim.Log();
  BurnFiles files(sim, 100000);
  const ProcessResult r = RunTool({"burn", sim.Address(), files.ImagePath(), "--json", "--quiet",
                                   "--user", "alice", "--password-file", files.PasswordPath()});
  ASSERT_EQ(r.exitCode, 0) << r.err;
  EXPECT_EQ(json::parse(r.out), json({{"job_id", 1}, {"image_bytes", 100000}, {"copies", 1}}));
  EXPECT_EQ(r.err, "");
  EXPECT_EQ(ReadFileText(sim.Spool() + "/job-1/image.tvg"), files.image);
}

TEST_F(ToolTest, JobCommandPrintsAKnownJobAndRefusesAnUnknownOne) {
  Sim sim;
  ASSERT_TRUE(sim.Started()) << sim.Log();
  BurnFiles files(sim, 5000);
  const EnvChanges env = {{"TAVONET_PASSWORD", sim.Password()}};
  ASSERT_EQ(RunTool({"burn", sim.Address(), files.ImagePath(), "--quiet", "--user", "alice"}, env)
                .exitCode,
            0);
  // A fresh run knows no job of its own: the status comes from the job page by id.
  const ProcessResult known = RunTool({"job", sim.Address(), "1", "--json"}, env);
  ASSERT_EQ(known.exitCode, 0) << known.err;
  const json report = json::parse(known.out);
  EXPECT_EQ(report["job_id"], 1);
  EXPECT_GE(report["status"].get<int>(), 1);
  EXPECT_LE(report["status"].get<int>(), 4);

  // The simulator answers 404 for a job it does not know.
  const ProcessResult unknown = RunTool({"job", sim.Address(), "424242"}, env);
  EXPECT_EQ(unknown.exitCode, 7) << unknown.err;
  EXPECT_EQ(unknown.err, "tavonet: " + sim.Address() +
                             " does not know job 424242 (it answered 404 Not Found)\n");
  EXPECT_EQ(unknown.out, "");
}

// Every failure ends with one line a person can read and its documented exit status.
TEST_F(ToolTest, FailuresPrintOneLineAndTheirExitStatus) {
  struct Case {
    const char* name;
    std::vector<std::string> simArgs;
    std::vector<std::string> args;  // SERVER, UNREACHABLE, WRONGPW, IMAGE, LABEL, FOLDER replaced
    bool password;                  // TAVONET_PASSWORD set to the right password
    int exitCode;
    const char* line;               // the failure line or its start, SERVER replaced
  };
  const int closedPort = ClosedLoopbackPort();
  const std::string unreachable = "127.0.0.1:" + std::to_string(closedPort);
  const Case cases[] = {
      {"wrong password", {}, {"burn", "SERVER", "IMAGE", "--user", "alice", "--password-file", "WRONGPW"},
       false, 5,
       "tavonet: login as alice on SERVER failed: the server refused the user name or password"},
      {"unknown user", {}, {"info", "SERVER", "--user", "mallory"}, true, 5,
       "tavonet: login as mallory on SERVER failed: the server refused the user name or password"},
      {"burn right 1", {}, {"burn", "SERVER", "IMAGE", "--user", "bob"}, true, 5,
       "tavonet: login as bob on SERVER failed: the user may not burn on this server (burn right 1)"},
      {"unreachable server", {}, {"info", unreachable}, false, 4,
       "tavonet: cannot open UNREACHABLE: connection refused"},
      {"newer protocol", {"--protocol-version", "2"}, {"info", "SERVER"}, false, 4,
       "tavonet: cannot open SERVER: the server speaks a newer protocol than this plug-in"},
      {"label refused by the server", {"--label-reply", "LABEL_NOT_ADDED"},
       {"burn", "SERVER", "IMAGE", "--label", "LABEL", "--user", "alice"}, true, 9,
       "tavonet: label refused: the server refused the label (server status "},
      {"label for a server without a printer", {"--no-label-printer"},
       {"burn", "SERVER", "IMAGE", "--label", "LABEL", "--user", "alice"}, true, 9,
       "tavonet: SERVER does not print labels; nothing was uploaded"},
      {"image upload cut off", {"--close-after", "image=200000"},
       {"burn", "SERVER", "IMAGE", "--user", "alice"}, true, 8, nullptr},
      {"image file missing", {}, {"burn", "SERVER", "/nonexistent/disc.tvg", "--user", "alice"},
       true, 2, "tavonet: cannot read /nonexistent/disc.tvg: No such file or directory"},
      {"label of no known format", {}, {"burn", "SERVER", "IMAGE", "--label", "IMAGE", "--user", "alice"},
       true, 2, "tavonet: IMAGE is not a PNG, JPEG, SVG, PDF or BMP file"},
      {"no password anywhere", {}, {"burn", "SERVER", "IMAGE", "--user", "alice"}, false, 6,
       "tavonet: no password: there is no terminal to ask on; use --password-file FILE or "
       "TAVONET_PASSWORD"},
      {"password file missing", {}, {"info", "SERVER", "--user", "alice", "--password-file", "/nonexistent/pw"},
       false, 6, "tavonet: cannot read the password file /nonexistent/pw: No such file or directory"},
      {"password file that is a directory", {}, {"info", "SERVER", "--user", "alice", "--password-file", "/tmp"},
       false, 6, "tavonet: the password file /tmp is a directory, not a file"},
      {"plug-in that is a directory", {}, {"list", "--library", "/tmp"}, false, 3,
       "tavonet: cannot load the TavoNET plug-in (/tmp is a directory, not the plug-in file); name "
       "it with --library or TAVONET_LIBRARY"},
      {"plug-in missing", {}, {"list", "--library", "/nonexistent/libTavoNET.so"}, false, 3,
       "tavonet: cannot load the TavoNET plug-in (/nonexistent/libTavoNET.so: no such file); name "
       "it with --library or TAVONET_LIBRARY"},
      {"plug-in missing, asked for its version", {}, {"--library", "/nonexistent/libTavoNET.so", "--version"},
       false, 3,
       "tavonet: cannot load the TavoNET plug-in (/nonexistent/libTavoNET.so: no such file); name "
       "it with --library or TAVONET_LIBRARY"},
      {"label that is a directory", {}, {"burn", "SERVER", "IMAGE", "--label", "/tmp", "--user", "alice"},
       true, 2, "tavonet: /tmp is a directory, not a file"},
      {"simulator that is a directory", {}, {"demo", "--simulator", "/tmp"}, false, 12,
       "tavonet: --simulator /tmp is a directory, not a program"},
      {"watch config that is a directory", {}, {"watch", "--config", "/tmp"}, false, 2,
       "tavonet: /tmp is a directory, not a config file"},
      {"status page token file that is a directory", {},
       {"watch", "FOLDER", "--server", "SERVER", "--user", "alice", "--status-http", "127.0.0.1:0",
        "--status-token-file", "/tmp"},
       true, 2, "tavonet: --status-token-file: the token file /tmp is a directory, not a file"},
      {"server that is neither discovered nor a host", {}, {"info", "no/such", "--wait", "0"}, false, 4,
       "tavonet: no server named no/such answered discovery, and it is not a usable HOST[:PORT]"},
      // A text with a colon is never a discovered name: refused at once, whatever --wait says
      // (waiting would outlast the run's time limit).
      {"HOST:PORT with a port out of range", {}, {"job", "127.0.0.1:99999", "1", "--wait", "120"},
       false, 2, "tavonet: 127.0.0.1:99999: port 99999 is out of range (1-65535)"},
      {"HOST:PORT with a port that is no number", {}, {"info", "127.0.0.1:abc", "--wait", "120"},
       false, 2, "tavonet: 127.0.0.1:abc: the port 'abc' is not a number"},
      {"HOST:PORT with two colons", {}, {"info", "SERVER:abc", "--wait", "120"}, false, 2,
       "tavonet: SERVER:abc: more than one ':' (HOST:PORT takes a host name or IPv4 address, not "
       "IPv6)"},
      {"no host before the colon", {}, {"burn", ":abc", "IMAGE", "--user", "alice"}, true, 2,
       "tavonet: :abc: the host before ':' is missing"},
      // Names under .invalid never resolve, and nothing asks a name server outside.
      {"HOST:PORT whose name does not resolve", {}, {"info", "no-such-host.invalid:8080"}, false, 4,
       "tavonet: cannot open no-such-host.invalid:8080: the name no-such-host.invalid does not "
       "resolve "},
      {"bare name that neither answers discovery nor resolves", {},
       {"info", "no-such-host.invalid", "--wait", "0"}, false, 4,
       "tavonet: no server named no-such-host.invalid answered discovery, and the name does not "
       "resolve "},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Sim sim(c.simArgs);
    ASSERT_TRUE(sim.Started()) << sim.Log();
    BurnFiles files(sim, 1024 * 1024);
    WriteFileText(files.dir + "/wrong", "not-" + sim.Password() + "\n");
    const auto fill = [&](std::string text) {
      text = Replace(text, "FOLDER", files.dir);
      text = Replace(text, "SERVER", sim.Address());
      text = Replace(text, "UNREACHABLE", unreachable);
      text = Replace(text, "WRONGPW", files.dir + "/wrong");
      text = Replace(text, "IMAGE", files.ImagePath());
      return Replace(text, "LABEL", files.LabelPath());
    };
    std::vector<std::string> args;
    for (const std::string& a : c.args) args.push_back(fill(a));
    args.push_back("--quiet");
    if (args[0] != "burn") args.pop_back();
    EnvChanges env;
    if (c.password) env["TAVONET_PASSWORD"] = sim.Password();
    const ProcessResult r = RunTool(args, env);
    EXPECT_EQ(r.exitCode, c.exitCode) << r.err;
    const std::vector<std::string> lines = ToolLines(r.err);
    ASSERT_EQ(lines.size(), 1u) << r.err;
    if (c.line != nullptr) {
      const std::string want = fill(c.line);
      if (want.back() == ' ') {
        EXPECT_EQ(lines[0].rfind(want, 0), 0u) << lines[0];
      } else {
        EXPECT_EQ(lines[0], want);
      }
    } else {
      EXPECT_EQ(lines[0].rfind("tavonet: ", 0), 0u);
    }
    EXPECT_EQ(r.err.find(sim.Password()), std::string::npos);
  }
}

// Under --json a failure is one JSON object on standard output (message, exit status, the
// plug-in's result and error code), besides its one line on standard error.
TEST_F(ToolTest, JsonFailuresAreOneObjectBesidesTheLine) {
  struct Case {
    const char* name;
    std::vector<std::string> simArgs;
    std::vector<std::string> args;  // SERVER, IMAGE, LABEL and CLOSED are replaced
    int exitCode;
    json result;     // the "result" member: null, a number, or "any" number
    bool errorCode;  // "error_code" is a number (else null)
    json partial;    // members of the burn report that must be there too
  };
  const std::string closed = "127.0.0.1:" + std::to_string(ClosedLoopbackPort());
  const Case cases[] = {
      {"argument error", {}, {"burn", "SERVER", "--copies", "0"}, 2, nullptr, false, {}},
      // The open's own error: the server could not be reached.
      {"server that refuses connections", {}, {"info", "CLOSED"}, 4, 5, true, {}},
      {"wrong password", {}, {"info", "SERVER", "--user", "mallory"}, 5, 2, false, {}},
      {"image upload cut off", {"--close-after", "image=20000"},
       {"burn", "SERVER", "IMAGE", "--user", "alice", "--quiet"}, 8, "any", true, {}},
      {"label refused after the image was taken", {"--label-reply", "LABEL_NOT_ADDED"},
       {"burn", "SERVER", "IMAGE", "--label", "LABEL", "--user", "alice", "--quiet"}, 9, "any", false,
       {{"job_id", 1}, {"label", "refused"}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Sim sim(c.simArgs);
    ASSERT_TRUE(sim.Started()) << sim.Log();
    BurnFiles files(sim, 100000);
    std::vector<std::string> args;
    for (std::string a : c.args) {
      a = Replace(Replace(a, "SERVER", sim.Address()), "CLOSED", closed);
      args.push_back(Replace(Replace(a, "IMAGE", files.ImagePath()), "LABEL", files.LabelPath()));
    }
    args.push_back("--json");
    const ProcessResult r = RunTool(args, {{"TAVONET_PASSWORD", sim.Password()}});
    EXPECT_EQ(r.exitCode, c.exitCode) << r.err;
    const std::vector<std::string> lines = Lines(r.err);
    ASSERT_EQ(lines.size(), 1u) << r.err;
    json object;
    ASSERT_NO_THROW(object = json::parse(r.out)) << r.out;  // one value, nothing else
    ASSERT_TRUE(object.is_object()) << r.out;
    EXPECT_EQ("tavonet: " + object.value("error", std::string()), lines[0]);
    EXPECT_EQ(object["exit_status"], c.exitCode);
    if (c.result == "any") {
      EXPECT_TRUE(object["result"].is_number()) << r.out;
    } else if (c.result.is_number()) {
      EXPECT_EQ(object["result"], c.result);
    } else {
      EXPECT_TRUE(object["result"].is_null()) << r.out;
    }
    EXPECT_EQ(object["error_code"].is_number(), c.errorCode) << r.out;
    for (const auto& [key, value] : c.partial.items()) EXPECT_EQ(object[key], value) << key;
  }
}

// --version: the tool's version and the plug-in it loads, without discovery; the simulator's.
TEST_F(ToolTest, VersionNamesTheToolAndThePlugIn) {
  const ProcessResult tool = RunProcess({ToolPath(), "--version"}, {{"TAVONET_LIBRARY", PluginPath()}});
  EXPECT_EQ(tool.exitCode, 0) << tool.err;
  const std::vector<std::string> lines = Lines(tool.out);
  ASSERT_EQ(lines.size(), 2u) << tool.out;
  EXPECT_EQ(lines[0].rfind("tavonet 1.", 0), 0u) << lines[0];
  EXPECT_EQ(lines[1], "plug-in " + PluginPath() + ": TavoNET, version 0x10000, interface version 2");
  const ProcessResult missing =
      RunProcess({ToolPath(), "--version"}, {{"TAVONET_LIBRARY", "/nonexistent/libTavoNET.so"}});
  EXPECT_EQ(missing.exitCode, 3);
  EXPECT_EQ(Lines(missing.out).size(), 1u) << missing.out;
  const ProcessResult sim = RunProcess({SimPath(), "--version"});
  EXPECT_EQ(sim.exitCode, 0);
  EXPECT_EQ(sim.out.rfind("tavonet-sim 1.", 0), 0u) << sim.out;
}

// Argument errors of both tools, the option parser's own included: exactly one line on standard
// error, starting with the program's name, nothing on standard output, and status 2 (as --help
// lists it). No server is needed: nothing is opened after an argument error.
TEST_F(ToolTest, ArgumentErrorsAreOneLineWithStatusTwo) {
  struct Case {
    bool sim;  // tavonet-sim rather than tavonet
    std::vector<std::string> args;
    const char* line;  // the whole line, or its start when it ends in "..."
  };
  const Case cases[] = {
      {false, {"frobnicate"}, "tavonet: unknown command 'frobnicate'"},
      {false, {}, "tavonet: a command is required (list, info, burn, image, job, label, watch, demo); see "
                  "'tavonet --help'"},
      {false, {"--bogus"}, "tavonet: unknown option '--bogus'; see 'tavonet --help'"},
      {false, {"--version", "extra"},
       "tavonet: --version takes no command or argument, not 'extra'; see 'tavonet --help'"},
      {false, {"info", "http://burner:8080/status"},
       "tavonet: http://burner:8080/status: a URL is not a SERVER; write HOST:PORT, here burner:8080"},
      {false, {"burn", "h:1", "img", "--copies", "abc"}, "tavonet: --copies: 'abc' is not a number"},
      {false, {"burn", "h:1", "img", "--copies", "1.5"},
       "tavonet: --copies: '1.5' is not a whole number"},
      {false, {"burn", "h:1", "img", "--copies", "0"}, "tavonet: --copies: '0' is not from 1 to 9999"},
      {false, {"burn", "h:1"}, "tavonet: burn needs IMAGE; see 'tavonet burn --help'"},
      {false, {"burn", "h:1", "img", "--copies", "2", "--copies", "3"},
       "tavonet: --copies is given more than once"},
      {false, {"burn", "h:1", "img", "--field", "title=x"}, "tavonet: --field requires --label"},
      {false, {"burn", "h:1", "img", "--label", "a.svg", "--label-ring", "130:20"},
       "tavonet: --label-ring: '130:20': the outer diameter must be at most 120 mm and larger "
       "than the inner"},
      {false, {"label", "a.svg"}, "tavonet: label needs --output; see 'tavonet label --help'"},
      {false, {"job", "h:1", "-1"}, "tavonet: JOBID must be a job number (0 or more)"},
      {false, {"job", "h:1", "99999999999"}, "tavonet: JOBID must be a job number (0 or more)"},
      {false, {"job", "h:1", "x"}, "tavonet: JOBID must be a job number (0 or more)"},
      {false, {"info", "h", "--wait"}, "tavonet: --wait needs a value"},
      {false, {"info", "h", "--wait", "500"}, "tavonet: --wait: '500' is not from 0 to 120"},
      {false, {"info", "h", "--bogus"},
       "tavonet: unknown option '--bogus' for info; see 'tavonet info --help'"},
      {false, {"info", "h", "extra"},
       "tavonet: unexpected argument 'extra' for info; see 'tavonet info --help'"},
      {false, {"watch", "dir", "--server", "h", "--interval", "soon"},
       "tavonet: --interval: 'soon' is not a number"},
      {false, {"watch", "dir"},
       "tavonet: watch needs --server (repeatable) or --discover; see 'tavonet watch --help'"},
      {false, {"watch", "--server", "a:1"},
       "tavonet: watch needs DIR (or --config with a folder); see 'tavonet watch --help'"},
      {false, {"watch", "dir", "--config", "/nonexistent/watch.conf"},
       "tavonet: cannot read /nonexistent/watch.conf: No such file or directory"},
      {false, {"watch", "--status", "/nonexistent"}, "tavonet: no status in /nonexistent ..."},
      {true, {"--port", "99999"}, "tavonet-sim: --port: '99999' is not from 0 to 65535"},
      {true, {"--port", "abc"}, "tavonet-sim: --port: 'abc' is not a number"},
      {true, {"--recorder-speed", "fast"}, "tavonet-sim: --recorder-speed: 'fast' is not a number"},
      {true, {"--bogus"}, "tavonet-sim: unknown option '--bogus'; see 'tavonet-sim --help'"},
      {true, {"--omit"}, "tavonet-sim: --omit needs a value"},
      {true, {"--omit", "nothing"}, "tavonet-sim: --omit does not know \"nothing\""},
      {true, {"--users", "/nonexistent/users.json"}, "tavonet-sim: --users: ..."},
      {true, {"--port", "1", "--port", "2"}, "tavonet-sim: --port is given more than once"},
      {true, {"--copies", "1"}, "tavonet-sim: unknown option '--copies'; see 'tavonet-sim --help'"},
      {true, {"--bind", "nonsense"}, "tavonet-sim: --bind: 'nonsense' is not an IPv4 address"},
      {true, {"--discovery-bind", "zzz"},
       "tavonet-sim: --discovery-bind: 'zzz' is not an IPv4 address"},
  };
  for (const Case& c : cases) {
    std::vector<std::string> argv = {c.sim ? SimPath() : ToolPath()};
    argv.insert(argv.end(), c.args.begin(), c.args.end());
    std::string shown;
    for (const std::string& a : argv) shown += " " + a;
    SCOPED_TRACE(shown);
    const ProcessResult r = RunProcess(argv, {}, 20.0);
    EXPECT_EQ(r.exitCode, 2) << r.err;
    EXPECT_EQ(r.out, "");
    const std::vector<std::string> lines = Lines(r.err);
    ASSERT_EQ(lines.size(), 1u) << r.err;
    const std::string want = c.line;
    if (want.size() > 3 && want.compare(want.size() - 3, 3, "...") == 0) {
      EXPECT_EQ(lines[0].rfind(want.substr(0, want.size() - 3), 0), 0u) << lines[0];
    } else {
      EXPECT_EQ(lines[0], want);
    }
  }
  // Help is no failure: status 0 on standard output, and its exit status table holds 2.
  for (const std::string& path : {ToolPath(), SimPath()}) {
    const ProcessResult help = RunProcess({path, "--help"});
    EXPECT_EQ(help.exitCode, 0);
    EXPECT_NE(help.out.find("  2   bad arguments"), std::string::npos) << help.out;
  }
}

// The simulator's own failures after its arguments were taken: one line and status 1, as its
// --help lists.
TEST_F(ToolTest, SimulatorFailuresAreOneLineWithStatusOne) {
  Sim running;
  ASSERT_TRUE(running.Started()) << running.Log();
  const std::string dir = MakeTempDir();
  WriteFileText(dir + "/file", "x");
  struct Case {
    std::vector<std::string> args;
    std::string line;
  };
  const Case cases[] = {
      {{"--port", std::to_string(running.Port())},
       "tavonet-sim: cannot listen on 127.0.0.1:" + std::to_string(running.Port()) +
           ": Address already in use"},
      {{"--port", "0", "--spool", dir + "/file/spool"},
       "tavonet-sim: cannot make the spool folder " + dir + "/file/spool: Not a directory"},
      {{"--port", "0", "--spool", dir + "/file"}, "tavonet-sim: the spool " + dir + "/file is not a folder"},
  };
  for (const Case& c : cases) {
    std::vector<std::string> argv = {SimPath(), "--no-discovery", "--user", "a:b"};
    argv.insert(argv.end(), c.args.begin(), c.args.end());
    SCOPED_TRACE(c.line);
    const ProcessResult r = RunProcess(argv, {}, 20.0);
    EXPECT_EQ(r.exitCode, 1);
    EXPECT_EQ(r.err, c.line + "\n");
  }
  RemoveTree(dir);
}

// A server that takes no connection (its listen queue is full, so a connect gets no answer):
// after the plug-in gives up, the line says that nothing answered, and within how long.
TEST_F(ToolTest, ServerThatDoesNotAnswerIsSaidSo) {
  const SilentServer silent;
  ASSERT_FALSE(silent.Address().empty());
  const std::string& server = silent.Address();
  const ProcessResult r = RunTool({"info", server}, {}, 90.0);
  EXPECT_EQ(r.exitCode, 4) << r.err;
  EXPECT_EQ(r.err, "tavonet: cannot open " + server + ": no answer within 3 s\n");
}

// The password prompt on a terminal of its own (a pseudo-terminal that becomes the child's
// controlling terminal): echo is off while it asks, and back on however the prompt ends.
TEST_F(ToolTest, PasswordPromptGivesTheTerminalBackOnEveryWayOut) {
  struct Case {
    const char* name;
    int signal;         // sent once the prompt is shown; 0: end of input instead
    int exitCode;
    const char* line;
  };
  const Case cases[] = {
      {"SIGINT", SIGINT, 130, "tavonet: interrupted"},
      {"SIGTERM", SIGTERM, 130, "tavonet: interrupted"},
      {"SIGHUP", SIGHUP, 130, "tavonet: interrupted"},
      {"end of input", 0, 6, "tavonet: no password was entered"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const PseudoTerminal pty = OpenPseudoTerminal();
    ASSERT_EQ(pty.error, "");
    const int master = pty.master, slave = pty.slave;
    const std::string& slavePath = pty.slavePath;
    int errPipe[2];
    ASSERT_EQ(::pipe2(errPipe, O_CLOEXEC), 0);
    // Credentials are read before the plug-in is loaded: no discovery starts before the prompt.
    const std::string tool = ToolPath();
    const pid_t pid = ::fork();
    if (pid == 0) {
      ::setsid();
      const int tty = ::open(slavePath.c_str(), O_RDWR);  // the controlling terminal
      ExecPromptingTool(tool, tty, errPipe[1]);
    }
    ::close(errPipe[1]);
    // Wait for the prompt on the terminal.
    std::string shown;
    ::fcntl(master, F_SETFL, O_NONBLOCK);
    for (int i = 0; i < 500 && shown.find("Password for alice: ") == std::string::npos; ++i) {
      char buffer[256];
      const ssize_t n = ::read(master, buffer, sizeof buffer);
      if (n > 0) shown.append(buffer, static_cast<size_t>(n));
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    ASSERT_NE(shown.find("Password for alice: "), std::string::npos) << shown;
    termios during {};
    ASSERT_EQ(::tcgetattr(slave, &during), 0);
    EXPECT_EQ(during.c_lflag & ECHO, 0u) << "echo is off while the prompt waits";
    if (c.signal != 0) {
      (void)!::write(master, "sec", 3);  // half a password, then the signal
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
      ::kill(pid, c.signal);
    } else {
      const char eof = during.c_cc[VEOF];
      (void)!::write(master, &eof, 1);  // end of input on an empty line
    }
    int status = 0;
    for (int i = 0; i < 500 && ::waitpid(pid, &status, WNOHANG) != pid; ++i) {
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
      if (i == 499) {
        ::kill(pid, SIGKILL);
        ::waitpid(pid, &status, 0);
      }
    }
    std::string err;
    char buffer[512];
    for (ssize_t n; (n = ::read(errPipe[0], buffer, sizeof buffer)) > 0;) err.append(buffer, n);
    ::close(errPipe[0]);
    termios after {};
    ASSERT_EQ(::tcgetattr(slave, &after), 0);
    EXPECT_NE(after.c_lflag & ECHO, 0u) << "echo is back on after the tool ended";
    ASSERT_TRUE(WIFEXITED(status)) << "ended by a signal: " << err;
    EXPECT_EQ(WEXITSTATUS(status), c.exitCode) << err;
    EXPECT_EQ(err, std::string(c.line) + "\n");
    ::close(slave);
    ::close(master);
  }
}

// Ctrl-Z at the prompt, as a shell runs the tool: a session leader (the "shell") owns the
// pseudo-terminal and puts the tool in a foreground process group of its own, so that the tool
// can stop (a group without a parent in its session may not). While it is stopped the terminal
// echoes again; after SIGCONT echo is off again and the prompt is shown anew. Ctrl-D then ends
// the input, and the terminal's line before the message.
TEST_F(ToolTest, PasswordPromptSurvivesSuspendAndResume) {
  const PseudoTerminal pty = OpenPseudoTerminal();
  ASSERT_EQ(pty.error, "");
  const int master = pty.master, slave = pty.slave;
  const std::string& slavePath = pty.slavePath;
  int errPipe[2], pidPipe[2];
  ASSERT_EQ(::pipe2(errPipe, O_CLOEXEC), 0);
  ASSERT_EQ(::pipe2(pidPipe, O_CLOEXEC), 0);
  const std::string tool = ToolPath();
  const pid_t shell = ::fork();
  if (shell == 0) {
    ::setsid();
    const int tty = ::open(slavePath.c_str(), O_RDWR);
    ::signal(SIGTTOU, SIG_IGN);  // the "shell" hands the terminal to the tool's group
    const pid_t child = ::fork();
    if (child == 0) {
      ::setpgid(0, 0);
      ::signal(SIGTTOU, SIG_DFL);
      ExecPromptingTool(tool, tty, errPipe[1]);
    }
    ::setpgid(child, child);
    ::tcsetpgrp(tty, child);
    (void)!::write(pidPipe[1], &child, sizeof child);
    int status = 0;
    while (::waitpid(child, &status, 0) < 0 && errno == EINTR) {
    }
    ::_exit(WIFEXITED(status) ? WEXITSTATUS(status) : 99);
  }
  ::close(errPipe[1]);
  ::close(pidPipe[1]);
  pid_t child = -1;
  ASSERT_EQ(::read(pidPipe[0], &child, sizeof child), static_cast<ssize_t>(sizeof child));
  ::close(pidPipe[0]);
  ::fcntl(master, F_SETFL, O_NONBLOCK);
  std::string shown;
  const auto waitShown = [&](size_t count, const std::string& text) {
    for (int i = 0; i < 500; ++i) {
      char buffer[256];
      const ssize_t n = ::read(master, buffer, sizeof buffer);
      if (n > 0) shown.append(buffer, static_cast<size_t>(n));
      size_t found = 0;
      for (size_t at = shown.find(text); at != std::string::npos; at = shown.find(text, at + 1)) {
        ++found;
      }
      if (found >= count) return true;
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return false;
  };
  const auto echoOn = [&] {
    termios now {};
    return ::tcgetattr(slave, &now) == 0 && (now.c_lflag & ECHO) != 0;
  };
  const auto stateOf = [&] {
    const std::string stat = ReadFileText("/proc/" + std::to_string(child) + "/stat");
    const size_t paren = stat.rfind(')');
    return paren == std::string::npos || paren + 2 >= stat.size() ? '?' : stat[paren + 2];
  };
  ASSERT_TRUE(waitShown(1, "Password for alice: ")) << shown;
  EXPECT_FALSE(echoOn());
  ::kill(child, SIGTSTP);
  for (int i = 0; i < 200 && stateOf() != 'T'; ++i) {
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  EXPECT_EQ(stateOf(), 'T') << "the tool did not stop";
  EXPECT_TRUE(echoOn()) << "echo is back while the tool is stopped";
  ::kill(child, SIGCONT);
  EXPECT_TRUE(waitShown(2, "Password for alice: ")) << "the prompt is shown again: " << shown;
  EXPECT_FALSE(echoOn()) << "echo is off again after the resume";
  termios now {};
  ASSERT_EQ(::tcgetattr(slave, &now), 0);
  const char eof = now.c_cc[VEOF];
  (void)!::write(master, &eof, 1);
  int status = 0;
  for (int i = 0; i < 500 && ::waitpid(shell, &status, WNOHANG) != shell; ++i) {
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
    if (i == 499) {
      ::kill(child, SIGKILL);
      ::waitpid(shell, &status, 0);
    }
  }
  waitShown(1, "\n");
  std::string err;
  char buffer[512];
  for (ssize_t n; (n = ::read(errPipe[0], buffer, sizeof buffer)) > 0;) err.append(buffer, n);
  ::close(errPipe[0]);
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 6) << err;
  EXPECT_EQ(err, "tavonet: no password was entered\n");
  // The terminal's line ended after the (second) prompt, so the message starts a line of its own.
  const size_t last = shown.rfind("Password for alice: ");
  ASSERT_NE(last, std::string::npos);
  EXPECT_EQ(shown.substr(last + 20, 1), "\r") << shown;
  EXPECT_TRUE(echoOn());
  ::close(slave);
  ::close(master);
}

// SIGINT or SIGTERM during an upload: the sink is aborted (the server sees the upload end
// unfinished and keeps no job), the progress ends, one "tavonet: interrupted" line, status 130.
// A second signal ends the tool at once, even while it waits inside a piece.
TEST_F(ToolTest, BurnInterruptedAbortsTheUploadAndSaysSo) {
  struct Case {
    const char* name;
    int paceMs;  // pause before each 64 KiB piece
    std::vector<int> signals;
    double withinSeconds;  // the tool is gone this soon after the last signal
  };
  const Case cases[] = {
      {"SIGINT", 50, {SIGINT}, 2.0},
      {"SIGTERM", 50, {SIGTERM}, 2.0},
      {"a second signal inside a long piece", 5000, {SIGINT, SIGINT}, 1.0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Sim sim;
    ASSERT_TRUE(sim.Started()) << sim.Log();
    BurnFiles files(sim, 4 * 1024 * 1024);
    const std::string errFile = files.dir + "/tool.err";
    BackgroundProcess tool({ToolPath(), "burn", sim.Address(), files.ImagePath(), "--user", "alice"},
                           files.dir + "/tool.out", errFile,
                           {{"TAVONET_PASSWORD", sim.Password()},
                            {"TAVONET_BURN_PACE_MS", std::to_string(c.paceMs)}});
    // The upload has begun once the first progress line is out.
    for (int i = 0; i < 500 && ReadFileText(errFile).find("image ") == std::string::npos; ++i) {
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    ASSERT_NE(ReadFileText(errFile).find("image "), std::string::npos) << ReadFileText(errFile);
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    for (const int signal : c.signals) {
      ::kill(tool.Pid(), signal);
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    const int code = tool.WaitExit(c.withinSeconds);
    ASSERT_NE(code, -2) << "still running";
    EXPECT_EQ(code, 130);
    const std::vector<std::string> err = Lines(ReadFileText(errFile));
    ASSERT_FALSE(err.empty());
    EXPECT_EQ(err.back(), "tavonet: interrupted");
    EXPECT_EQ(ToolLines(ReadFileText(errFile)).size(), 1u) << ReadFileText(errFile);
    EXPECT_EQ(ReadFileText(files.dir + "/tool.out"), "");
    // The server saw the upload end unfinished: no job came of it, and it still serves.
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    EXPECT_EQ(ReadFileText(sim.Spool() + "/job-1/job.json"), "");
    EXPECT_EQ(RunTool({"info", sim.Address()}).exitCode, 0);
  }
}

// Ctrl-C on the tool's terminal, which echoes "^C" where the cursor is: the "interrupted" line
// starts a line of its own, whether a wait ends the tool at once, a quiet upload stops at its
// next piece, or an upload's bar had the line (its own line end then ends the "^C" too, with no
// empty line after it).
TEST_F(ToolTest, CtrlCOnATerminalEndsTheEchoedLineFirst) {
  struct Case {
    const char* name;
    bool silentServer;  // info on a server that never answers; else a paced burn
    bool quiet;
    const char* shownBefore;  // on the terminal before Ctrl-C
  };
  const Case cases[] = {
      {"a wait for a server", true, false, nullptr},
      {"a quiet upload", false, true, nullptr},
      {"an upload's bar", false, false, "image ["},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Sim sim;
    ASSERT_TRUE(sim.Started()) << sim.Log();
    const SilentServer silent;
    BurnFiles files(sim, 4 * 1024 * 1024);
    std::vector<std::string> args = {ToolPath()};
    if (c.silentServer) {
      args.insert(args.end(), {"info", silent.Address()});
    } else {
      args.insert(args.end(), {"burn", sim.Address(), files.ImagePath(), "--user", "alice"});
      if (c.quiet) args.push_back("--quiet");
    }
    const PseudoTerminal pty = OpenPseudoTerminal();
    ASSERT_EQ(pty.error, "");
    const pid_t pid = ::fork();
    if (pid == 0) {
      ::setsid();
      const int tty = ::open(pty.slavePath.c_str(), O_RDWR);  // the controlling terminal
      for (int fd = 0; fd <= 2; ++fd) ::dup2(tty, fd);
      ::setenv("TAVONET_PASSWORD", sim.Password().c_str(), 1);
      ::setenv("TAVONET_BURN_PACE_MS", "50", 1);
      std::vector<char*> argv;
      for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
      argv.push_back(nullptr);
      ::execv(argv[0], argv.data());
      ::_exit(127);
    }
    ::fcntl(pty.master, F_SETFL, O_NONBLOCK);
    std::string shown;
    const auto readShown = [&] {
      char buffer[4096];
      for (ssize_t n; (n = ::read(pty.master, buffer, sizeof buffer)) > 0;) {
        shown.append(buffer, static_cast<size_t>(n));
      }
    };
    for (int i = 0; i < 50 || (c.shownBefore != nullptr && shown.find(c.shownBefore) ==
                                                               std::string::npos && i < 500); ++i) {
      readShown();
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    termios terminal {};
    ASSERT_EQ(::tcgetattr(pty.slave, &terminal), 0);
    (void)!::write(pty.master, &terminal.c_cc[VINTR], 1);  // Ctrl-C, as typed
    int status = 0;
    for (int i = 0; i < 300 && ::waitpid(pid, &status, WNOHANG) != pid; ++i) {
      readShown();
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
      if (i == 299) {
        ::kill(pid, SIGKILL);
        ::waitpid(pid, &status, 0);
      }
    }
    readShown();
    ASSERT_TRUE(WIFEXITED(status)) << shown;
    EXPECT_EQ(WEXITSTATUS(status), 130) << shown;
    const size_t echo = shown.find("^C");
    ASSERT_NE(echo, std::string::npos) << "the terminal echoed no ^C: " << shown;
    EXPECT_EQ(shown.substr(echo), "^C\r\ntavonet: interrupted\r\n") << shown;
    ::close(pty.slave);
    ::close(pty.master);
  }
}

TEST_F(ToolTest, PasswordAppearsInNoOutputArgumentOrLog) {
  Sim sim;
  ASSERT_TRUE(sim.Started()) << sim.Log();
  BurnFiles files(sim, 200000);
  const std::string& secret = sim.Password();
  std::vector<std::string> seen;  // every text the password must not be part of
  const auto record = [&](const ProcessResult& r) {
    seen.push_back(r.out);
    seen.push_back(r.err);
  };
  record(RunTool({"burn", sim.Address(), files.ImagePath(), "--label", files.LabelPath(), "--user",
                  "alice", "--watch", "--interval", "0.1"},
                 {{"TAVONET_PASSWORD", secret}}));
  record(RunTool({"info", sim.Address(), "--json", "--user", "alice", "--password-file",
                  files.PasswordPath()}));
  // A password given as an argument is refused without being echoed.
  const ProcessResult refused = RunTool({"info", sim.Address(), "--password=" + secret});
  EXPECT_EQ(refused.exitCode, 2);
  EXPECT_EQ(refused.err,
            "tavonet: passwords are not taken from the command line; use --password-file FILE, "
            "TAVONET_PASSWORD or the prompt\n");
  record(refused);
  const ProcessResult refused2 = RunTool({"info", sim.Address(), "--password", secret});
  EXPECT_EQ(refused2.exitCode, 2);
  record(refused2);

  seen.push_back(ReadFileText("/proc/" + std::to_string(sim.Pid()) + "/cmdline"));
  seen.push_back(sim.Log());
  seen.push_back(ReadFileText(sim.Spool() + "/job-1/job.json"));
  ASSERT_FALSE(seen.back().empty());
  for (size_t i = 0; i < seen.size(); ++i) {
    EXPECT_EQ(seen[i].find(secret), std::string::npos) << "text " << i << ": " << seen[i];
  }
}

}  // namespace
}  // namespace tavonet::testing
