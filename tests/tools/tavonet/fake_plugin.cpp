// SPDX-License-Identifier: GPL-2.0-or-later
// A plug-in with the public interface and no network: one remote server whose every answer
// comes from the FakePluginScript. Built as a module the tool's Session loads with dlopen.
// Exported whatever the build's default visibility.
#define TAVONET_API __attribute__((visibility("default")))
#include <tavonet/tavonet.h>

#include <fstream>
#include <string>

#include "fake_plugin.h"

namespace {

using tavonet::testing::FakePluginScript;
using tavonet::testing::FakeResult;

// The whole module shares this one script: each server and sink takes its answers from here and
// counts into it, and the test reaches it through FakePlugin_Script. Nothing in the module resets
// it, so unused answers, counters and nextJobId carry over from one opened server to the next.
FakePluginScript gScript;

// Each call uses up the front answer; an empty queue gives the fallback, as often as it is asked.
// With queries holding {2, 0} and {3, 0}, QueryJobStatus answers 2, then 3, then 4 from there on.
FakeResult Next(std::deque<FakeResult>& script, FakeResult fallback) {
  if (script.empty()) return fallback;
  // A copy, since pop_front destroys the element that a reference would name.
  const FakeResult next = script.front();
  script.pop_front();
  return next;
}

class FakeList : public tavonet::ServerInfoList {
 public:
  int GetCount() const override { return 0; }
  tavonet::ServerInfo* GetItem(int) const override { return nullptr; }
};

// The properties and sinks refer to the server, while the server holds its properties by value.
// Methods that touch the server's members are therefore defined after FakeServer, where its type
// is complete.
class FakeServer;

class FakeProperties : public tavonet::ServerProperties {
 public:
  explicit FakeProperties(FakeServer& server) : server_(server) {}
  int GetString(const char*, tavonet::WideText**) override { return tavonet::kPropertyUnknown; }
  int GetInt(const char* name, int* value) override;
  int GetDouble(const char*, double*) override { return tavonet::kPropertyUnknown; }
  int SetString(const char*, const tavonet::WideText*) override { return tavonet::kPropertyDone; }
  int SetInt(const char*, int) override { return tavonet::kPropertyDone; }
  int SetDouble(const char*, double) override { return tavonet::kPropertyDone; }
  int SetInt64(const char*, uint32_t, uint32_t) override { return tavonet::kPropertyDone; }

 private:
  FakeServer& server_;
};

class FakeSink : public tavonet::LabelSink {
 public:
  // label: a label sink for labelJob.
  FakeSink(FakeServer& server, bool label, int labelJob = -1)
      : server_(server), label_(label), labelJob_(labelJob) {}
  ~FakeSink() override;
  int WriteData(const void*, int length) override;
  int EndData() override;
  void Abort() override {}
  int GetState() const override { return state_; }
  int Connect() override { return 0; }
  int CloseConnection() override { return 0; }
  bool SendJobRequest(int, const char*) override { return true; }
  bool ReadReply() override { return true; }
  bool FinishUpload() override { return true; }
  bool OpenUpload(int) override { return true; }
  int CheckLabelReply() override { return gScript.labelReply; }

 private:
  // A sink reports through its server, writing lastError_ and, for an image, jobId_, so the server
  // must outlive it.
  FakeServer& server_;
  bool label_;
  int labelJob_;
  int state_ = tavonet::kSinkOpen;
};

class FakeServer : public tavonet::RemoteServer {
 public:
  FakeServer() : properties_(*this) {}
  int Login(const char16_t*, const char16_t*) override {
    ++gScript.loginCount;
    const FakeResult r = Next(gScript.logins, {tavonet::kLoginDone, 0});
    lastError_ = r.error;
    return r.value;
  }
  void ClearCredentials() override {}
  tavonet::ServerProperties* GetProperties() override { return &properties_; }
  tavonet::DataSink* CreateDataSink(int type) override {
    // A label needs a job to belong to: until an image sink has ended in kSinkOpen, jobId_ is -1
    // and no label sink is given.
    if (type == tavonet::kDataSinkLabel && jobId_ < 0) return nullptr;
    return new FakeSink(*this, type == tavonet::kDataSinkLabel, jobId_);
  }
  const char* GetRequestUrl() const override { return url_.c_str(); }
  bool BuildUploadUrl(const char*, const char*) override { return true; }
  // Takes its answer by hand because Next only serves FakeResult queues. The error is stored for a
  // success too, so a script can pair ok with a nonzero code.
  bool SendGet(const char*, const char* replyFile, bool) override {
    FakePluginScript::Get get{false, 0x10100001, ""};
    if (!gScript.gets.empty()) {
      get = gScript.gets.front();
      gScript.gets.pop_front();
    }
    lastError_ = get.error;
    // The temporary stream closes at the end of this statement, so the file is complete before the
    // caller sees true. A failed get leaves the file untouched.
    if (get.ok && replyFile != nullptr) std::ofstream(replyFile, std::ios::binary) << get.body;
    return get.ok;
  }
  int QueryJobStatus() override {
    // As a plug-in that keeps the last value: the status may be stale when the error is set.
    const FakeResult r = Next(gScript.queries, {4, 0});
    lastError_ = r.error;
    return r.value;
  }
  bool BuildUserUrl() override { return true; }
  bool BuildJobStatusUrl(int* jobId) override {
    // Kept in a member so that the pointer GetRequestUrl returns stays valid until the next URL is
    // built. Job 7 gives a URL ending in "jobID=7".
    url_ = "http://127.0.0.1:1/jobstatus/job.html?jobID=" + std::to_string(*jobId);
    return true;
  }
  bool BuildServerStatusUrl() override { return true; }
  uint32_t GetLastError() const override { return lastError_; }
  int GetLastReplyStatus(const char** reason) const override {
    if (reason != nullptr) *reason = "";
    return tavonet::kReplyNone;
  }
  // The job comes from the caller, not from jobId_, so a label can be sent for a job that this
  // server object never created.
  tavonet::LabelSink* CreateLabelSinkFor(int jobId) override {
    return jobId < 0 ? nullptr : new FakeSink(*this, true, jobId);
  }

  // The job of the last image ended here, -1 for none. FakeSink::EndData sets it; CreateDataSink
  // and the kPropUserJobId property read it.
  int jobId_ = -1;
  uint32_t lastError_ = 0;

 private:
  FakeProperties properties_;
  std::string url_;
};

// Property names that are not listed here answer 1 with kPropertyDone, unlike GetString and
// GetDouble, which report each name as unknown.
int FakeProperties::GetInt(const char* name, int* value) {
  const std::string key = name;
  if (key == tavonet::kPropUserJobId) {
    *value = server_.jobId_;
    return tavonet::kPropertyDone;
  }
  if (key == tavonet::kPropDoesPrintLabel) {
    *value = gScript.printsLabel;
    return tavonet::kPropertyDone;
  }
  *value = 1;
  return tavonet::kPropertyDone;
}

FakeSink::~FakeSink() = default;

int FakeSink::WriteData(const void*, int length) {
  // Label data takes no scripted answer, so the writes queue lines up with image blocks alone.
  if (label_) return length;
  const FakeResult r = Next(gScript.writes, {length, 0});
  server_.lastError_ = r.error;
  // Only the sign of the scripted value counts: 10 for a block of 512 still returns 512. After a
  // failure the state stays kSinkSendFailed through later writes, until EndData sets it.
  if (r.value < 0) state_ = tavonet::kSinkSendFailed;
  return r.value < 0 ? -1 : length;
}

int FakeSink::EndData() {
  if (label_) {
    ++gScript.labelsEnded;
    gScript.lastLabelJob = std::to_string(labelJob_);
    // Clears what an earlier operation left, so that GetLastError after a label does not show an
    // old image or status error.
    server_.lastError_ = 0;
    return state_ = tavonet::kSinkOpen;
  }
  ++gScript.imagesEnded;
  const FakeResult r = Next(gScript.imageEnds, {tavonet::kSinkOpen, 0});
  server_.lastError_ = r.error;
  // Only an accepted image uses up a job id. From the default of 7, a success, a failure and a
  // success give jobId_ 7, -1 and 8; after the failure CreateDataSink refuses a label sink.
  server_.jobId_ = r.value == tavonet::kSinkOpen ? gScript.nextJobId++ : -1;
  return state_ = r.value;
}

class FakeClient : public tavonet::ClientInterface {
 public:
  tavonet::ServerInfoList* GetServerList() override { return new FakeList; }
  int OpenServer(int32_t, const tavonet::ServerInfo*, tavonet::RemoteServer** server) override {
    // Any result but kOpenDone is passed on with *server left as the caller had it.
    if (gScript.openResult != tavonet::kOpenDone) return gScript.openResult;
    *server = new FakeServer;
    return tavonet::kOpenDone;
  }
  bool DiscoveryRequestSent() override { return true; }
  uint32_t GetLastOpenError() const override { return 0; }
};

}  // namespace

extern "C" {
// C linkage keeps the name unmangled, so dlsym finds it as written. The pointer is good only while
// the module stays loaded.
TAVONET_API FakePluginScript* FakePlugin_Script() { return &gScript; }
int TAVO_PLUGIN_GetVersion(void) { return 0x10000; }
int TAVO_PLUGIN_GetInterfaceVersion(void) { return 2; }
const char* TAVO_PLUGIN_GetPluginName(void) { return "TavoNET"; }
const char* TAVO_PLUGIN_GetPluginType(void) { return "TavoNET"; }
void TAVO_PLUGIN_SetInterfaceVersion(int) {}
void TAVO_PLUGIN_SetVendorInformations(const char*) {}
tavonet::ClientInterface* TavoNETInterface_Create(void) { return new FakeClient; }
const char* TAVO_PLUGIN_GetErrorMessage(uint32_t) { return "Scripted failure."; }
}
