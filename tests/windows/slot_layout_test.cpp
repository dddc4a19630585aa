// SPDX-License-Identifier: MIT
// The slot layout a host built with Microsoft's compiler sees in objects that GCC built from
// tavonet.h: every slot of every interface called by its index through the thiscall thunk, with
// the slot numbers written by hand from the interfaces' slot lists (destructor = slot 0).
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <memory>
#include <new>
#include <string>

#include <gtest/gtest.h>

#include "msvc_call.h"
#include "tavonet/tavonet.h"

namespace {

using namespace tavonet;
using tavonet::wintest::CallSlot;
using tavonet::wintest::SlotResult;

// Each interface gets a recording subclass whose methods write their name and arguments into one
// global log and return a telltale value. The tests build such an object, call its methods by slot
// number through CallSlot, and compare the log, the returned register and the stack balance with a
// hand-written table. The ordinary slots go from a case table through WalkSlots to CheckSlot,
// which clears the log before every call; slot 0 has a check of its own because it ends the
// object's life. As the log is shared and unguarded, calls have to run one after another.
static_assert(TAVONET_GCC_WINDOWS_LAYOUT == 1, "this test is for GCC on Windows");

// What the last operation saw: its name and arguments, and the object it ran on.
struct CallLog {
  std::string text;
  // Stays null until a recorder runs, so a call that reaches no recorder cannot pass the
  // comparison with the object's address.
  const void* self = nullptr;
  int destroyed = 0;  // destructor runs
  int freed = 0;      // operator delete runs
};
// Assign a fresh CallLog before an operation whose effects are to be checked; otherwise the text
// and the counts of an earlier one are still in it.
CallLog g_log;

// Replaces the text instead of appending, so only the last recorded call is visible. The two
// counters are left alone, because the destructor and operator delete keep them.
void Record(const void* self, std::string text) {
  g_log.self = self;
  g_log.text = std::move(text);
}
// A std::string must not be built from a null pointer, so null gets a text of its own. SendGet
// with no reply file is thus logged as "SendGet(/a,(null),false)".
std::string Str(const char* text) { return text ? std::string(text) : std::string("(null)"); }
// %g drops trailing zeros, so 2.5 is logged as "2.5", where std::to_string would give "2.500000".
// The case tables rely on this short form.
std::string Num(double value) {
  char buffer[32];
  std::snprintf(buffer, sizeof buffer, "%g", value);
  return buffer;
}

// Counts destructor and operator delete runs of the recording objects.
template <class Interface>
class Recorded : public Interface {
 public:
  // Every recorder's destructor chains to this one, so destroying one object adds exactly one,
  // whichever class was created.
  ~Recorded() override { ++g_log.destroyed; }
  // Because the interface's destructor is virtual, a delete through an interface pointer also
  // picks this operator. Counting here, apart from the destructor, is what lets a test tell
  // "destroyed" from "destroyed and freed".
  static void operator delete(void* memory) {
    ++g_log.freed;
    ::operator delete(memory);
  }
};

// Used for its address: GetText returns it, and Login expects it as the user name and kText + 1 as
// the password.
const char16_t kText[] = u"abc";
const char kUrl[] = "/url";
int g_marker[8];  // distinct addresses returned by pointer operations
// Makes a typed pointer that serves only as a recognizable address: no object of type T lives
// there, so it must not be dereferenced. The index has to stay below 8, and operations that could
// be confused need different ones.
template <class T>
T* Marker(int i) {
  return reinterpret_cast<T*>(&g_marker[i]);
}

// The recorders share one idiom: the left side of the comma logs the call, the right side is the
// result. In this class the int result is 100 plus the slot number, so a call that lands in the
// wrong slot shows in the result as well as in the log.
class RecordingText : public Recorded<WideText> {
 public:
  const char16_t* GetText() const override { return Record(this, "GetText"), kText; }
  int GetLength() const override { return Record(this, "GetLength"), 102; }
};

// GetName and GetAddress return the same type, so they use different markers; if the two slots
// were swapped, the returned address would differ too.
class RecordingInfo : public Recorded<ServerInfo> {
 public:
  WideText* GetName() const override { return Record(this, "GetName"), Marker<WideText>(1); }
  WideText* GetAddress() const override {
    return Record(this, "GetAddress"), Marker<WideText>(2);
  }
  int GetPort() const override { return Record(this, "GetPort"), 103; }
  int GetNumber() const override { return Record(this, "GetNumber"), 104; }
  bool GetFlag() const override { return Record(this, "GetFlag"), true; }
};

class RecordingList : public Recorded<ServerInfoList> {
 public:
  int GetCount() const override { return Record(this, "GetCount"), 101; }
  // The index is logged with its sign, so the test's -7 shows that the whole argument word
  // arrived.
  ServerInfo* GetItem(int index) const override {
    return Record(this, "GetItem(" + std::to_string(index) + ")"), Marker<ServerInfo>(3);
  }
};

// Pointer arguments are logged only as "p" or "0" and never written through, so the variables that
// the test passes keep their initial values.
class RecordingProperties : public Recorded<ServerProperties> {
 public:
  int GetString(const char* name, WideText** value) override {
    return Record(this, "GetString(" + Str(name) + "," + (value ? "p" : "0") + ")"), 101;
  }
  int GetInt(const char* name, int* value) override {
    return Record(this, "GetInt(" + Str(name) + "," + (value ? "p" : "0") + ")"), 102;
  }
  int GetDouble(const char* name, double* value) override {
    return Record(this, "GetDouble(" + Str(name) + "," + (value ? "p" : "0") + ")"), 103;
  }
  int SetString(const char* name, const WideText* value) override {
    return Record(this, "SetString(" + Str(name) + "," + (value ? "p" : "0") + ")"), 104;
  }
  int SetInt(const char* name, int value) override {
    return Record(this, "SetInt(" + Str(name) + "," + std::to_string(value) + ")"), 105;
  }
  // On the 32-bit stack a double fills two words, so with the name this call has three argument
  // words for the callee to pop.
  int SetDouble(const char* name, double value) override {
    return Record(this, "SetDouble(" + Str(name) + "," + Num(value) + ")"), 106;
  }
  // The value comes as two separate 32-bit halves. Logging them one by one reveals a swapped
  // order: low 0xfffffffe and high 7 must read "4294967294,7".
  int SetInt64(const char* name, uint32_t low, uint32_t high) override {
    return Record(this, "SetInt64(" + Str(name) + "," + std::to_string(low) + "," +
                            std::to_string(high) + ")"),
           107;
  }
};

// The data sink operations, shared by an image sink and a label sink.
template <class Interface>
class RecordingSinkOf : public Recorded<Interface> {
 public:
  // The data is logged as a C string and the length only as a number, so a caller here must pass
  // text that ends in a null character.
  int WriteData(const void* data, int length) override {
    return Record(this, std::string("WriteData(") + static_cast<const char*>(data) + "," +
                            std::to_string(length) + ")"),
           101;
  }
  int EndData() override { return Record(this, "EndData"), 102; }
  void Abort() override { Record(this, "Abort"); }
  int GetState() const override { return Record(this, "GetState"), 104; }
  int Connect() override { return Record(this, "Connect"), 105; }
  int CloseConnection() override { return Record(this, "CloseConnection"), 106; }
  bool SendJobRequest(int copies, const char* extraHeaders) override {
    return Record(this, "SendJobRequest(" + std::to_string(copies) + "," + Str(extraHeaders) + ")"),
           true;
  }
  // The one bool operation among the recorders that answers false; the others answer true, so both
  // values of AL are covered.
  bool ReadReply() override { return Record(this, "ReadReply"), false; }
  bool FinishUpload() override { return Record(this, "FinishUpload"), true; }
  bool OpenUpload(int count) override {
    return Record(this, "OpenUpload(" + std::to_string(count) + ")"), true;
  }
};
using RecordingSink = RecordingSinkOf<DataSink>;

// Built on the same sink recorder but over LabelSink, so slots 1 to 10 log the same texts as the
// image sink and both can be walked with SinkCases.
class RecordingLabelSink : public RecordingSinkOf<LabelSink> {
 public:
  int CheckLabelReply() override { return Record(this, "CheckLabelReply"), 111; }
};

class RecordingServer : public Recorded<RemoteServer> {
 public:
  // Compares the pointers and reads no text. Swapped arguments would match neither address and be
  // logged as "Login(?,?)".
  int Login(const char16_t* userName, const char16_t* password) override {
    return Record(this, std::string("Login(") + (userName == kText ? "user" : "?") + "," +
                            (password == kText + 1 ? "password" : "?") + ")"),
           101;
  }
  void ClearCredentials() override { Record(this, "ClearCredentials"); }
  ServerProperties* GetProperties() override {
    return Record(this, "GetProperties"), Marker<ServerProperties>(4);
  }
  DataSink* CreateDataSink(int type) override {
    return Record(this, "CreateDataSink(" + std::to_string(type) + ")"), Marker<DataSink>(5);
  }
  const char* GetRequestUrl() const override { return Record(this, "GetRequestUrl"), kUrl; }
  bool BuildUploadUrl(const char* prefix, const char* ending) override {
    return Record(this, "BuildUploadUrl(" + Str(prefix) + "," + Str(ending) + ")"), true;
  }
  // The bool is logged as a word because it travels as an argument here, not as a result; the test
  // passes it once as true and once as false.
  bool SendGet(const char* url, const char* replyFile, bool http11) override {
    return Record(this, "SendGet(" + Str(url) + "," + Str(replyFile) + "," +
                            (http11 ? "true" : "false") + ")"),
           true;
  }
  int QueryJobStatus() override { return Record(this, "QueryJobStatus"), 109; }
  bool BuildUserUrl() override { return Record(this, "BuildUserUrl"), true; }
  // Reads through the pointer, so the log proves that the address arrived intact: the test's
  // variable holds 77 and "77" is expected. A null pointer is logged as -1.
  bool BuildJobStatusUrl(int* jobId) override {
    return Record(this, "BuildJobStatusUrl(" + std::to_string(jobId ? *jobId : -1) + ")"), true;
  }
  bool BuildServerStatusUrl() override { return Record(this, "BuildServerStatusUrl"), true; }
  uint32_t GetLastError() const override { return Record(this, "GetLastError"), 0x10100001u; }
  // Has two outputs, the status as the result and the reason through the pointer. A null pointer
  // is accepted and skips the second.
  int GetLastReplyStatus(const char** reason) const override {
    if (reason != nullptr) *reason = kUrl;
    return Record(this, std::string("GetLastReplyStatus(") + (reason ? "p" : "0") + ")"), 413;
  }
  LabelSink* CreateLabelSinkFor(int jobId) override {
    return Record(this, "CreateLabelSinkFor(" + std::to_string(jobId) + ")"), Marker<LabelSink>(7);
  }
};

class RecordingClient : public Recorded<ClientInterface> {
 public:
  ServerInfoList* GetServerList() override {
    return Record(this, "GetServerList"), Marker<ServerInfoList>(6);
  }
  // The descriptor must be the marker with index 3, the address that RecordingList::GetItem
  // returns. The server pointer is only logged as present and is not filled in.
  int OpenServer(int32_t reserved, const ServerInfo* descriptor, RemoteServer** server) override {
    return Record(this, "OpenServer(" + std::to_string(reserved) + "," +
                            (descriptor == Marker<ServerInfo>(3) ? "descriptor" : "?") + "," +
                            (server ? "out" : "0") + ")"),
           102;
  }
  bool DiscoveryRequestSent() override { return Record(this, "DiscoveryRequestSent"), true; }
  uint32_t GetLastOpenError() const override {
    return Record(this, "GetLastOpenError"), 0x1020000Du;
  }
};

// How a slot's result is compared: all of EAX, AL only (bool), or not at all (void).
enum class Result { kWord, kBool, kVoid };

// One slot call: what ran, and what came back.
struct SlotCase {
  const char* what;
  // Receives the object as a plain address, so the lambda knows nothing of its class and can reach
  // a method only by slot number.
  std::function<SlotResult(const void*)> call;
  const char* expectedLog;
  // For a pointer result this is the address as a 32-bit word, for a bool 0 or 1. It is ignored
  // when the kind is kVoid.
  uint32_t expected = 0;
  Result kind = Result::kWord;
};

// Clears the log first, so that a call that does nothing cannot pass on what the previous case
// left behind. The checks are EXPECTs, so one call can report a wrong object, wrong arguments and
// a wrong result together.
void CheckSlot(const void* object, const SlotCase& c) {
  g_log = CallLog{};
  const SlotResult result = c.call(object);
  EXPECT_EQ(object, g_log.self) << "the object did not arrive in ECX";
  EXPECT_EQ(c.expectedLog, g_log.text);
  EXPECT_EQ(0, result.stackLeft) << "the callee did not pop its arguments";
  // A function that returns bool sets only AL, and the rest of EAX may hold anything; comparing
  // the whole register could fail on a correct call.
  if (c.kind == Result::kBool) {
    EXPECT_EQ(c.expected != 0, result.Bool());
  } else if (c.kind == Result::kWord) {
    EXPECT_EQ(c.expected, result.eax);
  }
}

// Each case runs four times, so that it meets every stack offset the thunk uses.
void WalkSlots(const void* object, const std::vector<SlotCase>& cases) {
  // All rounds use the same object, so a case must leave it alive. That is why slot 0 is not in
  // these tables but is tested by CheckSlotZero.
  for (int round = 0; round < 4; ++round) {
    for (const SlotCase& c : cases) {
      SCOPED_TRACE(c.what);
      CheckSlot(object, c);
    }
  }
}

// Turns a pointer into the form in which it comes back in EAX. Nothing is lost as long as pointers
// have 32 bits, as they do with this calling convention.
uint32_t Word(const void* pointer) {
  return static_cast<uint32_t>(reinterpret_cast<uintptr_t>(pointer));
}

TEST(MsvcSlotLayout, WideTextSlots) {
  RecordingText text;
  WalkSlots(&text, {
                       {"1 GetText", [](const void* o) { return CallSlot(o, 1); }, "GetText",
                        Word(kText)},
                       {"2 GetLength", [](const void* o) { return CallSlot(o, 2); }, "GetLength",
                        102},
                   });
}

TEST(MsvcSlotLayout, ServerInfoSlots) {
  RecordingInfo info;
  WalkSlots(&info, {
                       {"1 GetName", [](const void* o) { return CallSlot(o, 1); }, "GetName",
                        Word(Marker<WideText>(1))},
                       {"2 GetAddress", [](const void* o) { return CallSlot(o, 2); },
                        "GetAddress", Word(Marker<WideText>(2))},
                       {"3 GetPort", [](const void* o) { return CallSlot(o, 3); }, "GetPort", 103},
                       {"4 GetNumber", [](const void* o) { return CallSlot(o, 4); }, "GetNumber",
                        104},
                       {"5 GetFlag", [](const void* o) { return CallSlot(o, 5); }, "GetFlag", 1,
                        Result::kBool},
                   });
}

TEST(MsvcSlotLayout, ServerInfoListSlots) {
  RecordingList list;
  WalkSlots(&list, {
                       {"1 GetCount", [](const void* o) { return CallSlot(o, 1); }, "GetCount",
                        101},
                       {"2 GetItem", [](const void* o) { return CallSlot(o, 2, -7); },
                        "GetItem(-7)", Word(Marker<ServerInfo>(3))},
                   });
}

TEST(MsvcSlotLayout, ServerPropertiesSlots) {
  RecordingProperties properties;
  // Static storage lets the lambdas below take these addresses with an empty capture list.
  static WideText* out = nullptr;
  static int outInt = 0;
  static double outDouble = 0;
  // GetString passes a real pointer and SetString a null one, so both the "p" and the "0" form of
  // the log appear.
  WalkSlots(&properties,
            {
                {"1 GetString", [](const void* o) { return CallSlot(o, 1, "RO_STR_A", &out); },
                 "GetString(RO_STR_A,p)", 101},
                {"2 GetInt", [](const void* o) { return CallSlot(o, 2, "RO_INT_B", &outInt); },
                 "GetInt(RO_INT_B,p)", 102},
                {"3 GetDouble",
                 [](const void* o) { return CallSlot(o, 3, "RO_DBL_C", &outDouble); },
                 "GetDouble(RO_DBL_C,p)", 103},
                {"4 SetString",
                 [](const void* o) { return CallSlot(o, 4, "RW_STR_D", static_cast<void*>(nullptr)); },
                 "SetString(RW_STR_D,0)", 104},
                {"5 SetInt", [](const void* o) { return CallSlot(o, 5, "RW_INT_E", -3); },
                 "SetInt(RW_INT_E,-3)", 105},
                {"6 SetDouble", [](const void* o) { return CallSlot(o, 6, "RW_DBL_F", 2.5); },
                 "SetDouble(RW_DBL_F,2.5)", 106},
                {"7 SetInt64",
                 [](const void* o) { return CallSlot(o, 7, "RW_INT_G", 0xfffffffeu, 7u); },
                 "SetInt64(RW_INT_G,4294967294,7)", 107},
            });
}

// Covers the ten slots that both kinds of sink have. The list is returned by value, so a test can
// append to its own copy without affecting the other.
std::vector<SlotCase> SinkCases() {
  return {
      {"1 WriteData", [](const void* o) { return CallSlot(o, 1, "data", 4); }, "WriteData(data,4)",
       101},
      {"2 EndData", [](const void* o) { return CallSlot(o, 2); }, "EndData", 102},
      {"3 Abort", [](const void* o) { return CallSlot(o, 3); }, "Abort", 0, Result::kVoid},
      {"4 GetState", [](const void* o) { return CallSlot(o, 4); }, "GetState", 104},
      {"5 Connect", [](const void* o) { return CallSlot(o, 5); }, "Connect", 105},
      {"6 CloseConnection", [](const void* o) { return CallSlot(o, 6); }, "CloseConnection", 106},
      {"7 SendJobRequest", [](const void* o) { return CallSlot(o, 7, 3, "X-A: b\r\n"); },
       "SendJobRequest(3,X-A: b\r\n)", 1, Result::kBool},
      {"8 ReadReply", [](const void* o) { return CallSlot(o, 8); }, "ReadReply", 0, Result::kBool},
      {"9 FinishUpload", [](const void* o) { return CallSlot(o, 9); }, "FinishUpload", 1, Result::kBool},
      {"10 OpenUpload", [](const void* o) { return CallSlot(o, 10, 42); }, "OpenUpload(42)", 1,
       Result::kBool},
  };
}

TEST(MsvcSlotLayout, DataSinkSlots) {
  RecordingSink sink;
  WalkSlots(&sink, SinkCases());
}

TEST(MsvcSlotLayout, LabelSinkAppendsCheckLabelReplyAsSlot11) {
  RecordingLabelSink sink;
  auto cases = SinkCases();
  cases.push_back({"11 CheckLabelReply", [](const void* o) { return CallSlot(o, 11); },
                   "CheckLabelReply", 111});
  // The host holds a label sink through the DataSink pointer that CreateDataSink returned.
  const DataSink* asDataSink = &sink;
  // CheckSlot compares this address with the one the recorder saw as its own, so the DataSink part
  // must sit at the very start of the label sink.
  WalkSlots(asDataSink, cases);
}

TEST(MsvcSlotLayout, ImageSinkAnswersSlot11WithOtherReply) {
  RecordingSink sink;
  // Calls the slot directly instead of through CheckSlot, because the image recorder does not
  // override this operation: nothing is logged, and the object check would fail. The empty text
  // below confirms that no recording method ran.
  g_log = CallLog{};
  const SlotResult result = CallSlot(&sink, 11);
  EXPECT_EQ(0, result.stackLeft);
  EXPECT_EQ(18u, result.eax);  // kLabelOtherReply
  EXPECT_EQ("", g_log.text);
}

TEST(MsvcSlotLayout, RemoteServerSlots) {
  RecordingServer server;
  static int jobId = 77;
  // Slot 7 appears twice, the second time with a null file name and false, so that both forms of
  // these arguments pass through the thunk.
  WalkSlots(&server,
            {
                {"1 Login", [](const void* o) { return CallSlot(o, 1, kText, kText + 1); },
                 "Login(user,password)", 101},
                {"2 ClearCredentials", [](const void* o) { return CallSlot(o, 2); },
                 "ClearCredentials", 0, Result::kVoid},
                {"3 GetProperties", [](const void* o) { return CallSlot(o, 3); }, "GetProperties",
                 Word(Marker<ServerProperties>(4))},
                {"4 CreateDataSink", [](const void* o) { return CallSlot(o, 4, 1); },
                 "CreateDataSink(1)", Word(Marker<DataSink>(5))},
                {"5 GetRequestUrl", [](const void* o) { return CallSlot(o, 5); }, "GetRequestUrl",
                 Word(kUrl)},
                {"6 BuildUploadUrl", [](const void* o) { return CallSlot(o, 6, "up_", ".iso"); },
                 "BuildUploadUrl(up_,.iso)", 1, Result::kBool},
                {"7 SendGet", [](const void* o) { return CallSlot(o, 7, "/a", "b", true); },
                 "SendGet(/a,b,true)", 1, Result::kBool},
                {"7 SendGet HTTP/1.0",
                 [](const void* o) { return CallSlot(o, 7, "/a", nullptr, false); },
                 "SendGet(/a,(null),false)", 1, Result::kBool},
                {"8 QueryJobStatus", [](const void* o) { return CallSlot(o, 8); },
                 "QueryJobStatus", 109},
                {"9 BuildUserUrl", [](const void* o) { return CallSlot(o, 9); }, "BuildUserUrl", 1,
                 Result::kBool},
                {"10 BuildJobStatusUrl", [](const void* o) { return CallSlot(o, 10, &jobId); },
                 "BuildJobStatusUrl(77)", 1, Result::kBool},
                {"11 BuildServerStatusUrl", [](const void* o) { return CallSlot(o, 11); },
                 "BuildServerStatusUrl", 1, Result::kBool},
                {"12 GetLastError", [](const void* o) { return CallSlot(o, 12); }, "GetLastError",
                 0x10100001u},
                {"13 GetLastReplyStatus",
                 [](const void* o) {
                   static const char* reason = nullptr;
                   const SlotResult result = CallSlot(o, 13, &reason);
                   // Checked inside the lambda because a SlotCase compares only the log and the
                   // register, not what was written through a pointer.
                   EXPECT_EQ(reason, kUrl);
                   return result;
                 },
                 "GetLastReplyStatus(p)", 413},
                {"14 CreateLabelSinkFor", [](const void* o) { return CallSlot(o, 14, 41); },
                 "CreateLabelSinkFor(41)", Word(Marker<LabelSink>(7))},
            });
}

TEST(MsvcSlotLayout, ClientInterfaceSlots) {
  RecordingClient client;
  static RemoteServer* out = nullptr;
  WalkSlots(&client, {
                         {"1 GetServerList", [](const void* o) { return CallSlot(o, 1); },
                          "GetServerList", Word(Marker<ServerInfoList>(6))},
                         {"2 OpenServer",
                          [](const void* o) {
                            // The three arguments are one word each. The braces give -5 its exact
                            // 32-bit type, and the marker index must match the one that
                            // RecordingClient::OpenServer compares with.
                            return CallSlot(o, 2, int32_t{-5}, Marker<ServerInfo>(3), &out);
                          },
                          "OpenServer(-5,descriptor,out)", 102},
                         {"3 DiscoveryRequestSent", [](const void* o) { return CallSlot(o, 3); },
                          "DiscoveryRequestSent", 1, Result::kBool},
                         {"4 GetLastOpenError", [](const void* o) { return CallSlot(o, 4); },
                          "GetLastOpenError", 0x1020000Du},
                     });
}

// Slot 0 as the scalar deleting destructor: flags bit 0 frees the memory, clear only destroys;
// the result is the object's address.
template <class Object>
void CheckSlotZero() {
  g_log = CallLog{};
  // Flag 1 makes the call below free this object, so there must be no delete afterwards. Later
  // lines use the pointer only as an address to compare with the result.
  Object* object = new Object;
  SlotResult result = CallSlot(object, 0, 1u);
  EXPECT_EQ(0, result.stackLeft);
  EXPECT_EQ(Word(object), result.eax);
  EXPECT_EQ(1, g_log.destroyed);
  EXPECT_EQ(1, g_log.freed);

  g_log = CallLog{};
  // The second object lives in a local buffer that must not go to operator delete. With flag 0 the
  // destructor still runs once, and freed has to stay 0.
  alignas(Object) unsigned char storage[sizeof(Object)];
  Object* placed = new (storage) Object;
  result = CallSlot(placed, 0, 0u);
  EXPECT_EQ(0, result.stackLeft);
  EXPECT_EQ(Word(placed), result.eax);
  EXPECT_EQ(1, g_log.destroyed);
  EXPECT_EQ(0, g_log.freed);
}

TEST(MsvcSlotLayout, SlotZeroIsTheScalarDeletingDestructor) {
  {
    // The same template lines run for every interface, so the trace is what names the failing one
    // in the output.
    SCOPED_TRACE("WideText");
    CheckSlotZero<RecordingText>();
  }
  {
    SCOPED_TRACE("ServerInfo");
    CheckSlotZero<RecordingInfo>();
  }
  {
    SCOPED_TRACE("ServerInfoList");
    CheckSlotZero<RecordingList>();
  }
  {
    SCOPED_TRACE("ServerProperties");
    CheckSlotZero<RecordingProperties>();
  }
  {
    SCOPED_TRACE("DataSink");
    CheckSlotZero<RecordingSink>();
  }
  {
    SCOPED_TRACE("LabelSink");
    CheckSlotZero<RecordingLabelSink>();
  }
  {
    SCOPED_TRACE("RemoteServer");
    CheckSlotZero<RecordingServer>();
  }
  {
    SCOPED_TRACE("ClientInterface");
    CheckSlotZero<RecordingClient>();
  }
}

// GCC code keeps deleting through the interface: the trailing destructor slots still work.
TEST(MsvcSlotLayout, DeleteThroughTheInterfaceStillDestroysTheObject) {
  g_log = CallLog{};
  // The pointer's type is DataSink while the object is a label sink, so the delete has to find the
  // right destructor and operator delete through the vtable.
  std::unique_ptr<DataSink> sink(new RecordingLabelSink);
  // Deletes now instead of at the end of the scope, so that the counts can be checked below.
  sink.reset();
  EXPECT_EQ(1, g_log.destroyed);
  EXPECT_EQ(1, g_log.freed);
}

}  // namespace
