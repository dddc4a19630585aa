// SPDX-License-Identifier: MIT
// Every socket call may fail: a scenario runs once to count the socket calls of its operations,
// then once for every N and every way a call can fail, with the Nth call failing that way
// (through the socket layer's fault seam; this program links its own copy of the socket layer
// with the seam compiled in). For every run:
// - an interrupted call, one that would block and a short count change nothing: every
//   operation returns what it returns in a clean run;
// - a reset or a time-out fails the operation that met it with a result tavonet.h documents
//   and GetLastError naming a socket or reply failure, or leaves it as in a clean run with
//   GetLastError 0; a value the host reads after a failure is one a reply carried (a failed
//   job status query gives -1, a failed upload no job id, a failed label no "added");
// - no operation takes longer than the time-out and a little more, and a download leaves the
//   whole file or none, and nothing else, in its folder.
#include <dirent.h>
#include <gtest/gtest.h>
#include <stdlib.h>
#include <unistd.h>

#include <cstdio>
#include <fstream>
#include <functional>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

#include "base/server_info.h"
#include "benign_server.h"
#include "host_objects.h"
#include "hostile_peer.h"
#include "plugin/client_interface.h"
#include "server/remote_server.h"
#include "socket_fault_injector.h"
#include "tavonet/tavonet.h"

namespace tavonet::hardening {
namespace {

using http::SocketFault;

// The time-out of the servers the scenarios open directly, in seconds.
constexpr int kTimeout = 1;
// No operation may take longer (the root's OpenServer waits its own 10 s at most, but the
// seam's time-outs take no time).
constexpr double kOperationBound = kTimeout + 1.5;

struct Kind {
  SocketFault fault;
  const char* name;
  bool transparent;  // the library must hide it completely
};
const Kind kKinds[] = {
    {SocketFault::kInterrupted, "EINTR", true},      {SocketFault::kWouldBlock, "EAGAIN", true},
    {SocketFault::kShortCount, "short count", true}, {SocketFault::kReset, "ECONNRESET", false},
    {SocketFault::kTimeOut, "time-out", false},
};

const char* CallName(http::SocketCall call) {
  switch (call) {
    case http::SocketCall::kConnect:
      return "connect";
    case http::SocketCall::kWait:
      return "wait";
    case http::SocketCall::kSend:
      return "send";
    case http::SocketCall::kReceive:
      return "receive";
    case http::SocketCall::kPeek:
      return "peek";
  }
  return "?";
}

// The client error codes a failed socket call may leave: unreachable, send failed, receive
// failed, connection lost, and the reply faults of a head cut short.
bool IsSocketOrReplyFailure(uint32_t code) {
  return (code >= 0x10100001 && code <= 0x10100004) || (code >= 0x10200001 && code <= 0x10200003);
}

// What an operation gave: its result, and what else the host read (a text, a value).
struct Value {
  Value(long result, std::string detail = "") : result(result), detail(std::move(detail)) {}
  bool operator==(const Value& other) const {
    return result == other.result && detail == other.detail;
  }
  long result;
  std::string detail;
};

std::ostream& operator<<(std::ostream& out, const Value& value) {
  out << value.result;
  if (!value.detail.empty()) out << " (" << value.detail << ")";
  return out;
}

// What a scenario's operations may do when they meet a failure.
struct Expect {
  std::function<bool(long)> isFailure;
  // The value may stay as in a clean run although the request failed (the properties keep
  // their last known values; GetLastError tells).
  bool valueSurvivesFailure = false;
};

// One pass of a scenario: every interface call goes through Call, which checks its result
// against the clean run's and what the fault allows.
class Pass {
 public:
  Pass(std::vector<Value>* clean, const Kind* kind)
      : clean_(clean), recording_(clean->empty() && kind == nullptr), kind_(kind) {}

  // Calls op (named what); lastError reads GetLastError afterwards (null: the operation has
  // none). True when the scenario goes on: the operation met no failure that stops it and
  // returned what it returned in the clean run.
  bool Call(const char* what, const std::function<Value()>& op, const Expect& expect,
            const std::function<uint32_t()>& lastError = nullptr) {
    const bool before = SocketFaultInjected();
    const double start = Now();
    const Value value = op();
    const double took = Now() - start;
    EXPECT_LE(took, kOperationBound) << what << " blocked past its time-out";
    const uint32_t code = lastError ? lastError() : 0;
    if (recording_) {
      clean_->push_back(value);
      return true;
    }
    const size_t at = step_++;
    const bool known = at < clean_->size();
    const bool asClean = known && (*clean_)[at] == value;
    if (before || !SocketFaultInjected() || kind_->transparent) {
      if (!asClean) {
        ADD_FAILURE() << what << " returned " << value << " where a clean run gives "
                      << (known ? (*clean_)[at] : Value(-999, "nothing"));
      }
      return asClean;
    }
    met_ = true;
    // A reset or time-out met during this operation. A reset at a wait shuts the socket down;
    // after a reply that had already ended (a body that ends at the close) that is the close
    // itself, and an operation without a GetLastError of its own (OpenServer) then gives the
    // clean run's result, which is right.
    if (!lastError && asClean) return true;
    if (lastError && code == 0) {
      EXPECT_TRUE(asClean) << what << " met the failure at a " << CallName(InjectedCall())
                           << " and returned " << value << " with GetLastError 0";
      return asClean;
    }
    if (lastError) {
      EXPECT_TRUE(IsSocketOrReplyFailure(code)) << what << ": GetLastError 0x" << std::hex << code;
    }
    const bool failed = expect.isFailure(value.result);
    EXPECT_TRUE(failed || (expect.valueSurvivesFailure && asClean))
        << what << " met the failure at a " << CallName(InjectedCall()) << " and returned " << value
        << ", GetLastError 0x" << std::hex << code;
    // A property read goes on with its last known value; anything else stops the scenario.
    return !failed && asClean;
  }

  // True when a reset or time-out met an operation of this pass.
  bool MetFailure() const { return met_; }

 private:
  std::vector<Value>* clean_;
  const bool recording_;
  const Kind* kind_;
  size_t step_ = 0;
  bool met_ = false;
};

Expect Is(long wanted) {
  return {[wanted](long value) { return value == wanted; }};
}
Expect IsOneOf(std::vector<long> wanted) {
  return {[wanted](long value) {
    for (long w : wanted) {
      if (w == value) return true;
    }
    return false;
  }};
}
// A property read that met a failure: a documented failure result, or done with the value it
// had (the last known one).
const Expect kPropertyRead = {
    [](long value) { return value > kPropertyDone && value <= kPropertyRejected; }, true};

std::string FolderListing(const std::string& folder) {
  std::string names;
  if (DIR* dir = ::opendir(folder.c_str())) {
    while (const dirent* entry = ::readdir(dir)) {
      const std::string name = entry->d_name;
      if (name != "." && name != "..") names += name + "\n";
    }
    ::closedir(dir);
  }
  return names;
}

std::string FileText(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

class SocketFaultSweep : public ::testing::Test {
 protected:
  SocketFaultSweep() : peer_(BenignServer(), 0, 1000000) {
    char pattern[] = "/tmp/tavonet-socket-faults-XXXXXX";
    folder_ = ::mkdtemp(pattern) != nullptr ? pattern : "";
  }
  ~SocketFaultSweep() override {
    if (!folder_.empty()) std::system(("rm -rf '" + folder_ + "'").c_str());
  }

  // A server opened on the benign peer as the root object opens one (without discovery).
  std::unique_ptr<server::RemoteServerImpl> Server() const {
    base::ServerInfoImpl info("127.0.0.1", "127.0.0.1", peer_.Port(), true, 1);
    return std::make_unique<server::RemoteServerImpl>(info, kTimeout);
  }

  // A scenario: setup runs uncounted; swept makes the operations whose socket calls fail in
  // turn; after runs uncounted once the swept part ended, with whether a failure was met.
  struct Scenario {
    std::function<bool(server::RemoteServerImpl&)> setup;
    std::function<void(Pass&, server::RemoteServerImpl&)> swept;
    std::function<void(server::RemoteServerImpl&, bool metFailure)> after;
  };

  void RunOnce(const Scenario& scenario, Pass& run, long failAt, const Kind* kind) {
    auto server = Server();
    ASSERT_TRUE(!scenario.setup || scenario.setup(*server)) << "the setup failed";
    ArmSocketFault(failAt, kind != nullptr ? kind->fault : SocketFault::kNone);
    scenario.swept(run, *server);
    DisarmSocketFault();
    if (scenario.after) scenario.after(*server, run.MetFailure());
  }

  // Runs the scenario clean twice (counting, then checking that it repeats), then once for
  // every N and kind.
  void Sweep(const char* name, const Scenario& scenario) {
    std::vector<Value> clean;
    long count = 0;
    for (int pass = 0; pass < 2; ++pass) {
      Pass run(&clean, nullptr);
      RunOnce(scenario, run, 0, nullptr);
      count = std::max(count, DisarmSocketFault());
      ASSERT_FALSE(HasFailure()) << name << ": the clean run failed";
    }
    ASSERT_GT(count, 0) << name;
    const double start = Now();
    int runsMeetingFailure = 0;  // runs in which a reset or time-out met an operation
    for (const Kind& kind : kKinds) {
      for (long n = 1; n <= count; ++n) {
        SCOPED_TRACE(std::string(name) + ", " + kind.name + " at socket call " + std::to_string(n));
        Pass run(&clean, &kind);
        RunOnce(scenario, run, n, &kind);
        if (HasFailure()) return;  // one faulty run tells enough
        if (run.MetFailure()) ++runsMeetingFailure;
      }
    }
    // A sweep whose resets and time-outs never met an operation would test nothing.
    EXPECT_GT(runsMeetingFailure, 0) << name;
    std::printf(
        "socket fault sweep: %s: %ld socket calls, each failed 5 ways (%d runs met a reset or "
        "a time-out), %.1f s\n",
        name, count, runsMeetingFailure, Now() - start);
    std::fflush(stdout);
  }

  static bool LogIn(server::RemoteServerImpl& server) {
    return server.Login(u"Mufasa", u"Circle Of Life") == kLoginDone;
  }

  // Uploads an image of 3000 bytes; true when the server named a job.
  static bool UploadImage(server::RemoteServerImpl& server) {
    std::unique_ptr<DataSink> image(server.CreateDataSink(kDataSinkImage));
    const std::string piece(3000, 'i');
    return image != nullptr && image->WriteData(piece.data(), 3000) == 3000 &&
           image->EndData() == kSinkOpen;
  }

  HostilePeer peer_;
  std::string folder_;
};

// GetLastError of the server, read after an operation.
std::function<uint32_t()> LastErrorOf(server::RemoteServerImpl& server) {
  return [&server] { return server.GetLastError(); };
}

TEST_F(SocketFaultSweep, OpenThroughTheRootInterface) {
  plugin::ClientInterfaceImpl root(static_cast<uint16_t>(ClosedPort()), "127.0.0.1");
  testing::HostServer descriptor("127.0.0.1", peer_.Port());
  Scenario open;
  open.swept = [&](Pass& run, server::RemoteServerImpl&) {
    RemoteServer* opened = nullptr;
    int result = 0;
    run.Call(
        "OpenServer", [&] { return Value(result = root.OpenServer(0, &descriptor, &opened)); },
        IsOneOf({kOpenUnreachable, kOpenNoProtocol}));
    EXPECT_EQ(result == kOpenDone, opened != nullptr);
    delete opened;
  };
  Sweep("open", open);
}

TEST_F(SocketFaultSweep, LogIn) {
  Scenario login;
  login.swept = [](Pass& run, server::RemoteServerImpl& server) {
    run.Call(
        "Login", [&] { return Value(server.Login(u"Mufasa", u"Circle Of Life")); },
        Is(kLoginFailed), LastErrorOf(server));
  };
  Sweep("login", login);
}

TEST_F(SocketFaultSweep, TheProtocolAndServerStatusQueries) {
  Scenario queries;
  queries.swept = [](Pass& run, server::RemoteServerImpl& server) {
    int version = 0;
    const auto check = [&] {
      const bool ok = server.CheckProtocolVersion(&version);
      return Value(ok ? 1 : 0, std::to_string(version));
    };
    if (!run.Call("CheckProtocolVersion", check, Is(0), LastErrorOf(server))) return;
    // A failed request: unreachable, or no burn right seen.
    run.Call(
        "ProbeServer", [&] { return Value(server.ProbeServer()); },
        IsOneOf({kOpenUnreachable, kOpenNoProtocol}), LastErrorOf(server));
  };
  Sweep("protocol and server status", queries);
}

TEST_F(SocketFaultSweep, TheJobStatusQuery) {
  Scenario jobStatus;
  jobStatus.setup = [](server::RemoteServerImpl& server) {
    return LogIn(server) && UploadImage(server);
  };
  jobStatus.swept = [](Pass& run, server::RemoteServerImpl& server) {
    // Twice: a failed second query must not hand back the first one's status.
    for (int i = 0; i < 2; ++i) {
      if (!run.Call(
              "QueryJobStatus", [&] { return Value(server.QueryJobStatus()); }, Is(-1),
              LastErrorOf(server))) {
        return;
      }
    }
  };
  Sweep("job status", jobStatus);
}

// A job status query whose reply does not come within the time-out says so; one whose connect
// did not complete says no reply came (the request was never sent). The query's calls: the
// connect, its wait, the send of the GET, the wait for the reply.
TEST_F(SocketFaultSweep, ATimeOutWaitingForTheReplyIsToldFromOneBeforeTheRequest) {
  struct Case {
    const char* name;
    long failAt;
    int replyStatus;
  };
  const Case cases[] = {
      {"the connect's wait", 2, kReplyNone},
      {"the wait for the reply", 4, kReplyTimedOut},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto server = Server();
    ASSERT_TRUE(LogIn(*server) && UploadImage(*server));
    ArmSocketFault(c.failAt, SocketFault::kTimeOut);
    EXPECT_EQ(server->QueryJobStatus(), -1);
    ASSERT_TRUE(SocketFaultInjected());
    EXPECT_EQ(InjectedCall(), http::SocketCall::kWait);
    DisarmSocketFault();
    const uint32_t code = server->GetLastError();
    EXPECT_TRUE(IsSocketOrReplyFailure(code)) << std::hex << code;
    EXPECT_EQ(server->GetLastReplyStatus(nullptr), c.replyStatus);
  }
}

TEST_F(SocketFaultSweep, ReadEveryProperty) {
  static const char* const kStrings[] = {kPropLocation,
                                         kPropDescription,
                                         kPropHostName,
                                         kPropDisplayServerVersion,
                                         kPropInternalServerVersion,
                                         kPropDataSinkTypes};
  static const char* const kInts[] = {kPropPortNumber,
                                      kPropRecorderName,
                                      kPropDoesPrintLabel,
                                      kPropNeedsImageBeforeLabel,
                                      kPropCanHandleManyDataSinksPerType,
                                      kPropCanBurnProt,
                                      kPropRecorderSpeed,
                                      kPropNumberOfCopies,
                                      kPropJobStatus,
                                      kPropUserJobId,
                                      kPropApproxTransferDataSize,
                                      kPropFreeUserDiscSpace};
  Scenario properties;
  properties.setup = [](server::RemoteServerImpl& server) {
    return LogIn(server) && UploadImage(server);
  };
  properties.swept = [](Pass& run, server::RemoteServerImpl& server) {
    ServerProperties* read = server.GetProperties();
    for (const char* name : kStrings) {
      const auto get = [&] {
        WideText* text = nullptr;
        const int result = read->GetString(name, &text);
        std::string narrow;
        for (int i = 0; text != nullptr && i < text->GetLength(); ++i) {
          narrow += static_cast<char>(text->GetText()[i]);
        }
        delete text;
        return Value(result, narrow);
      };
      if (!run.Call(name, get, kPropertyRead, LastErrorOf(server))) return;
    }
    for (const char* name : kInts) {
      const auto get = [&] {
        int value = -7;
        const int result = read->GetInt(name, &value);
        return Value(result, std::to_string(value));
      };
      if (!run.Call(name, get, kPropertyRead, LastErrorOf(server))) return;
    }
  };
  Sweep("properties", properties);
}

TEST_F(SocketFaultSweep, AnImageUploadWithALabel) {
  Scenario upload;
  upload.setup = LogIn;
  upload.swept = [](Pass& run, server::RemoteServerImpl& server) {
    const std::string piece(3000, 'i');
    const Expect sinkFailure = IsOneOf({kSinkConnectFailed, kSinkUploadFailed, kSinkSendFailed});
    // A sink's write that failed gives -1 and a state that says so.
    const auto writeFailed = [](std::unique_ptr<DataSink>& sink) {
      return Expect{[&sink](long sent) { return sent == -1 && sink->GetState() != kSinkOpen; }};
    };
    std::unique_ptr<DataSink> image;
    const auto createImage = [&] {
      image.reset(server.CreateDataSink(kDataSinkImage));
      return Value(image != nullptr ? 1 : 0);
    };
    // The image sink reads the copies through the properties first, whose status request may
    // fail while the upload itself starts.
    if (!run.Call("CreateDataSink(image)", createImage, {[](long made) { return made == 0; }, true},
                  LastErrorOf(server))) {
      return;
    }
    for (int i = 0; i < 2; ++i) {
      if (!run.Call(
              "WriteData(image)", [&] { return Value(image->WriteData(piece.data(), 3000)); },
              writeFailed(image), LastErrorOf(server))) {
        return;
      }
    }
    if (!run.Call(
            "EndData(image)", [&] { return Value(image->EndData()); }, sinkFailure,
            LastErrorOf(server))) {
      return;
    }
    image.reset();
    std::unique_ptr<DataSink> label;
    const auto createLabel = [&] {
      label.reset(server.CreateDataSink(kDataSinkLabel));
      return Value(label != nullptr ? 1 : 0);
    };
    const auto labelReply = [&] {
      return Value(static_cast<LabelSink*>(label.get())->CheckLabelReply());
    };
    if (!run.Call("CreateDataSink(label)", createLabel, Is(0), LastErrorOf(server)) ||
        !run.Call(
            "WriteData(label)", [&] { return Value(label->WriteData(piece.data(), 1000)); },
            writeFailed(label), LastErrorOf(server)) ||
        !run.Call(
            "EndData(label)", [&] { return Value(label->EndData()); }, sinkFailure,
            LastErrorOf(server))) {
      // A label that did not arrive was not added.
      if (label != nullptr) {
        EXPECT_NE(labelReply().result, kLabelAdded);
      }
      return;
    }
    run.Call("CheckLabelReply", labelReply, {[](long reply) { return reply != kLabelAdded; }});
  };
  upload.after = [](server::RemoteServerImpl& server, bool metFailure) {
    // The job id is the one the image's reply carried, or none.
    int jobId = 0;
    server.GetProperties()->GetInt(kPropUserJobId, &jobId);
    if (metFailure) {
      EXPECT_TRUE(jobId == -1 || jobId == 42) << jobId;
    } else {
      EXPECT_EQ(jobId, 42);
    }
  };
  Sweep("upload with label", upload);
}

TEST_F(SocketFaultSweep, ADownloadToAFile) {
  const std::string target = folder_ + "/image.tvg";
  const std::string url = "http://127.0.0.1:" + std::to_string(peer_.Port()) + "/files/image.tvg";
  Scenario download;
  download.swept = [&](Pass& run, server::RemoteServerImpl& server) {
    ::unlink(target.c_str());
    run.Call(
        "SendGet", [&] { return Value(server.SendGet(url.c_str(), target.c_str(), true)); }, Is(0),
        LastErrorOf(server));
  };
  download.after = [&](server::RemoteServerImpl&, bool metFailure) {
    // The whole file or none, and no temporary file beside it.
    const std::string listing = FolderListing(folder_);
    if (listing.empty() && metFailure) return;
    EXPECT_EQ(listing, "image.tvg\n");
    EXPECT_EQ(FileText(target), std::string(20000, 'd'));
  };
  Sweep("download", download);
}

}  // namespace
}  // namespace tavonet::hardening
