// SPDX-License-Identifier: MIT
// Every allocation may fail: libTavoNET.so is loaded as a host loads it, and each scenario runs
// once to count the allocations of the plug-in's own code, then once for every N with the Nth
// of them failing. For every N: no crash, no exception out of an interface operation, the
// operation that met the failure returns a failure result tavonet.h documents, every other one
// what it returns in a clean run, and nothing the plug-in allocated is left once the host has
// deleted its objects (LeakSanitizer checks the same at exit in ASan builds).
#include <dlfcn.h>
#include <gtest/gtest.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <exception>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "benign_server.h"
#include "failing_allocator.h"
#include "host_objects.h"
#include "hostile_peer.h"
#include "tavonet/tavonet.h"

namespace tavonet::hardening {
namespace {

using testing::HostServer;
using testing::HostText;

// Loads the plug-in with dlopen and runs scenarios of interface calls against a local benign
// server, failing one plug-in allocation per run. AllocationSweep::Sweep drives a scenario: a
// first clean pass records its results, a second is compared with them and gives the allocation
// count N, and N further passes fail allocations 1 to N in turn. The results under check go
// through Pass::Call, which learns from AllocationFailureInjected() whether the failure fell into
// that call. A scenario ends at the first Call that gives false, and its unique_ptrs delete what
// they still own before Sweep compares LivePluginBytes().
constexpr uint16_t kDiscoveryPort = 5000;

// Where a crash happened: std::terminate prints it before the process ends.
const char* gScenario = "";
// Sweep sets 0 for the clean passes, so a message that names allocation 0 means the process ended
// with no failure injected.
long gFailAt = 0;
// Covers what the catch in Pass::Call cannot: a bad_alloc that tries to leave a noexcept function,
// such as a destructor, goes straight to std::terminate.
void TellWhereAndAbort() {
  std::fprintf(stderr, "allocation sweep: terminated in scenario %s, failing allocation %ld\n",
               gScenario, gFailAt);
  std::abort();
}

// One pass of a scenario: each interface call goes through Call, which checks its result
// against the clean run's and the documented failures.
class Pass {
 public:
  // The mode is fixed here for the whole pass: an empty list means record, a filled one means
  // compare. Later passes on the same list therefore check against the first.
  explicit Pass(std::vector<long>* clean) : clean_(clean), recording_(clean->empty()) {}

  // Calls op (named what). isFailure tells the documented failure results. True when the
  // scenario goes on: no failure met yet and the same result as in the clean run.
  template <class Op, class IsFailure>
  bool Call(const char* what, Op&& op, IsFailure isFailure) {
    // The flag stays set until the next arming, so its value before and after op tells whether
    // this very call met the failure.
    const bool before = AllocationFailureInjected();
    decltype(op()) result{};
    try {
      result = op();
    } catch (...) {
      ADD_FAILURE() << what << ": an exception left the plug-in";
      return false;
    }
    const long value = Value(result);
    // The flag went from false to true inside op, so the result must be a documented failure. Even
    // then the answer is false, because the scenario's next steps build on a success.
    if (!before && AllocationFailureInjected()) {
      EXPECT_TRUE(isFailure(result)) << what << " met the failure and returned " << value;
      return false;
    }
    if (recording_) {
      clean_->push_back(value);
      return true;
    }
    // Only calls with a result take a step, as only they were recorded. An index past the end
    // means that this pass made more such calls than the clean one.
    const size_t at = step_++;
    if (at >= clean_->size() || (*clean_)[at] != value) {
      ADD_FAILURE() << what << " returned " << value << " without meeting the failure";
      return false;
    }
    return true;
  }
  // An operation without a result (a delete, Abort): only no exception.
  template <class Op>
  void Call(const char* what, Op&& op) {
    // A failure met in here is neither judged nor stops the scenario. The next Call with a result
    // then finds the flag already set and still demands the clean run's value.
    try {
      op();
    } catch (...) {
      ADD_FAILURE() << what << ": an exception left the plug-in";
    }
  }

 private:
  // Addresses differ from run to run, so a pointer is compared only as null (0) or not null (1).
  template <class T>
  static long Value(T* pointer) { return pointer != nullptr ? 1 : 0; }
  static long Value(long number) { return number; }
  static long Value(bool flag) { return flag ? 1 : 0; }

  std::vector<long>* clean_;
  const bool recording_;
  size_t step_ = 0;
};

// For calls that must not meet the failure at all: the sweep reaches every counted allocation, so
// a single one inside such a call fails the test.
const auto kNever = [](auto) { return false; };
const auto kNull = [](const void* p) { return p == nullptr; };
// The cast lets one predicate take enum constants and plain numbers alike; Is(-1) accepts only a
// result equal to -1.
auto Is(long wanted) {
  return [wanted](auto result) { return static_cast<long>(result) == wanted; };
}

class AllocationSweep : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    plugin_ = ::dlopen(TAVONET_PLUGIN_PATH, RTLD_NOW | RTLD_LOCAL);
    ASSERT_NE(plugin_, nullptr) << ::dlerror();
    create_ = reinterpret_cast<TavoNETInterface_CreateProc>(
        ::dlsym(plugin_, "TavoNETInterface_Create"));
    ASSERT_NE(create_, nullptr);
    // Allocations are told apart by the code ranges found here, so this has to succeed before the
    // first arming. The address of create_ serves as the symbol that lies inside the plug-in.
    ASSERT_TRUE(FindPluginCode(reinterpret_cast<const void*>(create_)));
    std::set_terminate(TellWhereAndAbort);
  }
  static void TearDownTestSuite() {
    // Each fixture, with its root_, is destroyed before this runs, so the plug-in's code is still
    // mapped when its objects are deleted.
    if (plugin_ != nullptr) ::dlclose(plugin_);
  }

  AllocationSweep()
      : server_(Answer(), 0, 1000000),
        descriptor_("127.0.0.1", server_.Port(), "burner") {}

  // The benign server; the user "Scar" is refused (burn right 2).
  HostilePeer::Script Answer() {
    return [](PeerSocket& s, int) {
      const std::string head = s.ReadHead();
      if (head.find("user.html?user=Scar") != std::string::npos) {
        s.Send("HTTP/1.1 200 OK\r\ntn_ext_burn_right: 2\r\ncontent-length: 0\r\n\r\n");
        return;
      }
      // With a null Stored the upload is still read to its end, but none of its bytes are kept.
      AnswerAsBenign(s, head, nullptr);
    };
  }

  // Runs scenario once to count, once more to check that it repeats, then for every N.
  void Sweep(const char* name, const std::function<void(Pass&)>& scenario) {
    gScenario = name;
    std::vector<long> clean;
    const long held = LivePluginBytes();
    long count = 0;
    // The first pass fills clean and the second is compared with it. The count of the second is
    // the one used, so anything the plug-in sets up only once has already happened by then.
    for (int pass = 0; pass < 2; ++pass) {
      Pass run(&clean);
      gFailAt = 0;
      // Counting starts at 1, so failing allocation 0 never comes and the pass only counts.
      ArmAllocationFailure(0);
      scenario(run);
      count = DisarmAllocationFailure();
      // The fault passes are judged against clean, so they would mean nothing after a bad clean
      // run. ASSERT leaves Sweep here.
      ASSERT_FALSE(HasFailure()) << name << ": the clean run failed";
    }
    const long oneTime = LivePluginBytes() - held;
    EXPECT_EQ(oneTime, 0) << name << ": a clean run left plug-in memory behind";
    // With no allocation counted the loop below would not run and the test would pass without
    // testing anything.
    ASSERT_GT(count, 0) << name;
    // With count 3 the scenario runs five times in all: two clean passes, then n = 1, 2 and 3.
    for (long n = 1; n <= count; ++n) {
      SCOPED_TRACE(std::string(name) + ", allocation " + std::to_string(n));
      const long before = LivePluginBytes();
      Pass run(&clean);
      gFailAt = n;
      ArmAllocationFailure(n);
      scenario(run);
      DisarmAllocationFailure();
      // Allocation n was reached in the clean pass, so a run that never gets there took another
      // path before the failure.
      EXPECT_TRUE(AllocationFailureInjected());
      // The scenario has returned and its objects are gone, so a difference is memory that the
      // plug-in took in this pass and did not give back. A baseline for each n keeps one leak from
      // being reported again for the next.
      EXPECT_EQ(LivePluginBytes(), before) << "leaked by the plug-in";
    }
    std::printf("allocation sweep: %s: %ld allocations, each failed once\n", name, count);
    std::fflush(stdout);
  }

  // Opens the test server from the host-made descriptor; null (reported) when it fails.
  std::unique_ptr<RemoteServer> Open(Pass& run, ClientInterface& root) {
    RemoteServer* opened = nullptr;
    // Out of memory the open reports the server unreachable.
    if (!run.Call("OpenServer", [&] { return long{root.OpenServer(0, &descriptor_, &opened)}; },
                  Is(kOpenUnreachable))) {
      // A failed open must leave the out parameter null, or the host would own a half-made server.
      EXPECT_EQ(opened, nullptr);
      return nullptr;
    }
    return std::unique_ptr<RemoteServer>(opened);
  }

  bool Login(Pass& run, RemoteServer& server, const char16_t* user = u"Mufasa") {
    return run.Call("Login", [&] { return long{server.Login(user, u"Circle Of Life")}; },
                    Is(kLoginFailed));
  }

  // Creates a sink of the kind into sink; false (reported) when it fails, which out of memory
  // gives null.
  bool CreateSink(Pass& run, const char* what, RemoteServer& server, int kind,
                  std::unique_ptr<DataSink>& sink) {
    // The comma expression hands the new sink to its owner before Call looks at it, so it is
    // deleted even when the check fails.
    return run.Call(what, [&] { return (sink.reset(server.CreateDataSink(kind)), sink.get()); },
                    kNull);
  }

  // The root object the server scenarios share (made once, outside the sweep).
  ClientInterface& Root() {
    // Tests call this before Sweep arms the allocator, so the root's creation is not counted and
    // its memory does not show up as a leak.
    if (!root_) root_.reset(create_());
    return *root_;
  }

  // Static because SetUpTestSuite runs once, before any fixture object exists.
  static void* plugin_;
  static TavoNETInterface_CreateProc create_;
  // Members are built in this order: descriptor_ needs the port of a server_ that already exists.
  // Destruction runs in reverse, so root_ goes first, while the server is still there.
  HostilePeer server_;
  HostServer descriptor_;
  std::unique_ptr<ClientInterface> root_;
};

void* AllocationSweep::plugin_ = nullptr;
TavoNETInterface_CreateProc AllocationSweep::create_ = nullptr;

// Out of memory a property operation answers kPropertyRejected.
const auto kPropertyOom = Is(kPropertyRejected);

TEST_F(AllocationSweep, CreateAndDeleteTheRootInterface) {
  Sweep("root interface", [&](Pass& run) {
    ClientInterface* root = nullptr;
    if (!run.Call("TavoNETInterface_Create", [&] { return root = create_(); }, kNull)) return;
    run.Call("delete ClientInterface", [&] { delete root; });
  });
}

TEST_F(AllocationSweep, ListDiscoveredServersAndReadEachDescriptor) {
  // Two answers from one address: two servers in the list.
  UdpResponder responder(
      [](int socket, const sockaddr_in& client) {
        for (const char* reply : {"TavoNetServer:8080#3$0", "TavoNetServer:81"}) {
          ::sendto(socket, reply, std::strlen(reply), 0,
                   reinterpret_cast<const sockaddr*>(&client), sizeof client);
        }
      },
      64, kDiscoveryPort);
  std::unique_ptr<ClientInterface> root(create_());
  ASSERT_NE(root, nullptr);
  // Polls every 100 ms, up to 50 times, until both answers are listed. Running out of attempts is
  // not reported here; the count check in the scenario catches it.
  for (int attempt = 0; attempt < 50; ++attempt) {  // the first round, at most 5 s
    std::unique_ptr<ServerInfoList> list(root->GetServerList());
    if (list != nullptr && list->GetCount() == 2) break;
    ::usleep(100000);
  }
  Sweep("server list", [&](Pass& run) {
    std::unique_ptr<ServerInfoList> list;
    if (!run.Call("GetServerList", [&] { return (list.reset(root->GetServerList()), list.get()); },
                  kNull)) {
      return;
    }
    const int count = list->GetCount();
    EXPECT_EQ(count, 2);
    // Runs one past each end: with two servers i is -1, 0, 1 and 2. The null for an index out of
    // range is recorded as 0 and expected again in later passes.
    for (int i = -1; i <= count; ++i) {
      std::unique_ptr<ServerInfo> item;
      if (!run.Call("GetItem", [&] { return (item.reset(list->GetItem(i)), item.get()); },
                    kNull)) {
        return;
      }
      if (item == nullptr) continue;  // -1 and count
      std::unique_ptr<WideText> name, address;
      if (!run.Call("GetName", [&] { return (name.reset(item->GetName()), name.get()); }, kNull) ||
          !run.Call("GetAddress", [&] { return (address.reset(item->GetAddress()), address.get()); },
                    kNull)) {
        return;
      }
      EXPECT_EQ(name->GetText()[name->GetLength()], u'\0');
      EXPECT_GT(address->GetLength(), 1);
      // Only the entry with port 8080 was announced with "#3"; for the other one the expression
      // compares 3 with 3 and passes.
      EXPECT_EQ(item->GetPort() == 8080 ? item->GetNumber() : 3, 3);
    }
  });
}

TEST_F(AllocationSweep, OpenAServerFromAHostMadeDescriptor) {
  ClientInterface& root = Root();
  Sweep("open", [&](Pass& run) {
    std::unique_ptr<RemoteServer> server = Open(run, root);
    // Also runs after a failed open, where server is null and the reset does nothing.
    run.Call("delete RemoteServer", [&] { server.reset(); });
  });
}

TEST_F(AllocationSweep, LogIn) {
  ClientInterface& root = Root();
  Sweep("login", [&](Pass& run) {
    std::unique_ptr<RemoteServer> server = Open(run, root);
    if (server != nullptr) Login(run, *server);
    run.Call("delete RemoteServer", [&] { server.reset(); });
  });
}

TEST_F(AllocationSweep, AFailedLogin) {
  ClientInterface& root = Root();
  Sweep("failed login", [&](Pass& run) {
    std::unique_ptr<RemoteServer> server = Open(run, root);
    if (server != nullptr) Login(run, *server, u"Scar");
    run.Call("delete RemoteServer", [&] { server.reset(); });
  });
}

TEST_F(AllocationSweep, ReadEveryProperty) {
  ClientInterface& root = Root();
  static const char* const kStrings[] = {kPropLocation, kPropDescription, kPropHostName,
                                         kPropDisplayServerVersion, kPropInternalServerVersion,
                                         kPropDataSinkTypes};
  static const char* const kInts[] = {
      kPropPortNumber,     kPropRecorderName,   kPropDoesPrintLabel,
      kPropNeedsImageBeforeLabel, kPropCanHandleManyDataSinksPerType, kPropCanBurnProt,
      kPropRecorderSpeed,  kPropNumberOfCopies, kPropJobStatus,
      kPropUserJobId,      kPropApproxTransferDataSize, kPropFreeUserDiscSpace};
  Sweep("properties", [&](Pass& run) {
    std::unique_ptr<RemoteServer> server = Open(run, root);
    if (server == nullptr || !Login(run, *server)) return;
    ServerProperties* properties = server->GetProperties();
    for (const char* name : kStrings) {
      WideText* raw = nullptr;
      const bool going = run.Call(name, [&] { return long{properties->GetString(name, &raw)}; },
                                  kPropertyOom);
      // Takes ownership before going is looked at, so the text is freed on the early return too.
      std::unique_ptr<WideText> text(raw);
      if (!going) return;
      // A second read overwrites the library's own text.
      if (text != nullptr &&
          !run.Call(name, [&] { return long{properties->GetString(name, &raw)}; }, kPropertyOom)) {
        return;
      }
    }
    for (const char* name : kInts) {
      int value = 0;
      if (!run.Call(name, [&] { return long{properties->GetInt(name, &value)}; }, kPropertyOom)) {
        return;
      }
    }
    double real = 0;
    if (!run.Call("GetDouble", [&] { return long{properties->GetDouble("RO_DBL_X", &real)}; },
                  kPropertyOom)) {
      return;
    }
    HostText types(u"TN_DATASINK_TYPE_IMAGE:1,TN_DATASINK_TYPE_LABEL:1");
    // The || chain stops at the first Call that gives false, so no later setter runs after the
    // failure.
    if (!run.Call("SetString",
                  [&] { return long{properties->SetString(kPropDataSinkTypes, &types)}; },
                  kPropertyOom) ||
        !run.Call("SetInt", [&] { return long{properties->SetInt(kPropNumberOfCopies, 2)}; },
                  kPropertyOom) ||
        !run.Call("SetInt64",
                  [&] { return long{properties->SetInt64(kPropApproxTransferDataSize, 9, 0)}; },
                  kPropertyOom) ||
        !run.Call("SetDouble", [&] { return long{properties->SetDouble("RW_DBL_X", 1.0)}; },
                  kPropertyOom)) {
      return;
    }
    run.Call("delete RemoteServer", [&] { server.reset(); });
  });
}

TEST_F(AllocationSweep, AWholeBurnJob) {
  ClientInterface& root = Root();
  // Made once by the host, outside the sweep. The image gets it twice, 6000 bytes, and the label
  // its first 1000.
  const std::string piece(3000, 'i');
  Sweep("burn job", [&](Pass& run) {
    std::unique_ptr<RemoteServer> server = Open(run, root);
    if (server == nullptr || !Login(run, *server)) return;
    ServerProperties* properties = server->GetProperties();
    HostText types(u"TN_DATASINK_TYPE_IMAGE:1,TN_DATASINK_TYPE_LABEL:1");
    if (!run.Call("SetInt", [&] { return long{properties->SetInt(kPropNumberOfCopies, 1)}; },
                  kPropertyOom) ||
        !run.Call("SetString",
                  [&] { return long{properties->SetString(kPropDataSinkTypes, &types)}; },
                  kPropertyOom)) {
      return;
    }
    std::unique_ptr<DataSink> image;
    if (!CreateSink(run, "CreateDataSink(image)", *server, kDataSinkImage, image)) {
      return;
    }
    // A failed write has to show twice: in the result -1 and in the state of the sink. The lambda
    // holds image by reference and so reads the state after the write.
    const auto failedSend = [&image](long sent) {
      return sent == -1 && image->GetState() == kSinkUploadFailed;
    };
    for (int i = 0; i < 2; ++i) {
      if (!run.Call("WriteData", [&] { return long{image->WriteData(piece.data(), 3000)}; },
                    failedSend)) {
        return;
      }
    }
    if (!run.Call("EndData(image)", [&] { return long{image->EndData()}; },
                  Is(kSinkUploadFailed))) {
      return;
    }
    run.Call("delete DataSink", [&] { image.reset(); });
    std::unique_ptr<DataSink> label;
    // The cast to LabelSink in this chain is valid only because the sink is created with
    // kDataSinkLabel.
    if (!CreateSink(run, "CreateDataSink(label)", *server, kDataSinkLabel, label) ||
        !run.Call("WriteData", [&] { return long{label->WriteData(piece.data(), 1000)}; },
                  [&label](long sent) {
                    return sent == -1 && label->GetState() == kSinkUploadFailed;
                  }) ||
        !run.Call("EndData(label)", [&] { return long{label->EndData()}; },
                  Is(kSinkUploadFailed)) ||
        !run.Call("CheckLabelReply",
                  [&] { return long{static_cast<LabelSink*>(label.get())->CheckLabelReply()}; },
                  Is(kLabelOtherReply))) {
      return;
    }
    run.Call("delete LabelSink", [&] { label.reset(); });
    int status = 0;
    if (!run.Call("GetInt(job status)",
                  [&] { return long{properties->GetInt(kPropJobStatus, &status)}; },
                  kPropertyOom) ||
        !run.Call("QueryJobStatus", [&] { return long{server->QueryJobStatus()}; }, Is(-1))) {
      return;
    }
    run.Call("delete RemoteServer", [&] { server.reset(); });
  });
}

TEST_F(AllocationSweep, DeleteAServerWithALiveSink) {
  ClientInterface& root = Root();
  Sweep("server deleted under its sink", [&](Pass& run) {
    std::unique_ptr<RemoteServer> server = Open(run, root);
    if (server == nullptr || !Login(run, *server)) return;
    if (!run.Call("SetInt",
                  [&] { return long{server->GetProperties()->SetInt(kPropNumberOfCopies, 1)}; },
                  kPropertyOom)) {
      return;
    }
    std::unique_ptr<DataSink> image;
    if (!CreateSink(run, "CreateDataSink(image)", *server, kDataSinkImage, image)) {
      return;
    }
    // From here on the sink outlives its server. The calls below must return what they return in
    // the clean run, allocate nothing in plug-in code and leave the sink in kSinkMissingInput.
    run.Call("delete RemoteServer", [&] { server.reset(); });
    run.Call("WriteData", [&] { return long{image->WriteData("x", 1)}; }, kNever);
    run.Call("EndData", [&] { return long{image->EndData()}; }, kNever);
    EXPECT_EQ(image->GetState(), kSinkMissingInput);
    run.Call("delete DataSink", [&] { image.reset(); });
  });
}

}  // namespace
}  // namespace tavonet::hardening
