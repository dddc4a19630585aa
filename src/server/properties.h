// SPDX-License-Identifier: MIT
// ServerPropertiesImpl: the named properties of one RemoteServer, read and set by the host.
// Names carry their access (RO_, RW_, WO_) and type (_STR_, _INT_, _DBL_) parts, checked first.
// Used with its server by one thread at a time; no locks.
#ifndef TAVONET_SERVER_PROPERTIES_H
#define TAVONET_SERVER_PROPERTIES_H

#include <cstdint>
#include <string>

#include "tavonet/tavonet.h"

namespace tavonet::server {

class RemoteServerImpl;
class ServerStatus;

class ServerPropertiesImpl final : public ServerProperties {
 public:
  // server is the owner (not owned; outlives this object). Takes the host name, port and
  // recorder name from hostName, port and recorderName.
  ServerPropertiesImpl(RemoteServerImpl* server, const std::string& hostName, int port,
                       int recorderName);

  // Each returns a PropertyResult. Getters refresh the server status first (a request; the
  // job status request for RO_INT_JOBSTATUS while logged in with a job id). A null out pointer
  // gives 9. GetString stores a new WideText in *value when it is null; a *value that is not
  // one of this library's texts gives 9.
  int GetString(const char* name, WideText** value) override;
  int GetInt(const char* name, int* value) override;
  int GetDouble(const char* name, double* value) override;
  int SetString(const char* name, const WideText* value) override;
  int SetInt(const char* name, int value) override;
  int SetDouble(const char* name, double value) override;
  int SetInt64(const char* name, uint32_t low, uint32_t high) override;

  // What reading a property found: kPropertyDone with its number or its text (owned by the
  // server or its status record), or the result that refuses it.
  struct Reading {
    int result;
    int number;
    const std::string* text;
  };

  // Normalises the server's version text "vA.B.C.D" (each below 1000) into the internal
  // version "AAA.BBB.CCC.DDD"; 1 when stored, 9 when the text does not have that form (the
  // internal version then keeps its value).
  int Refresh();

  // State the RemoteServer and the data sinks read and write.
  int JobId() const;
  void SetJobId(int jobId);
  void SetJobStatus(int jobStatus);
  void SetLoggedIn(bool loggedIn);
  uint64_t ApproxSize() const;
  const std::string& InternalVersion() const { return internalVersion_; }

 private:
  // One property a host reads: its name, whether it is a text (else a number), whether reading
  // it asks for the current job's status (else the server's), and what it answers from this
  // object and the status record the refresh left.
  struct Readable {
    const char* name;
    bool kind;  // kTextProperty or kNumberProperty
    bool forJob;
    Reading (*read)(const ServerPropertiesImpl& self, const ServerStatus& status);
  };
  // The row of name, null for a name no property has.
  static const Readable* FindReadable(const char* name);
  // 1 when the data sink type list is acceptable (labelWanted set from it), 9 when not.
  int ApplySinkTypes();

  RemoteServerImpl* server_;
  std::string hostName_;
  std::string internalVersion_;
  std::string sinkTypes_;
  int port_;
  int recorderName_;
  int copies_ = 1;
  int jobId_ = -1;
  int jobStatus_ = -1;
  uint64_t approxSize_ = 0;
  bool loggedIn_ = false;
};

// "vA.B.C.D" with four decimal numbers below 1000 -> "AAA.BBB.CCC.DDD" (each zero-padded to
// three digits); false, out unchanged, for any other text.
bool NormaliseVersion(const std::string& text, std::string& out);

}  // namespace tavonet::server

#endif  // TAVONET_SERVER_PROPERTIES_H
