// TavoNET client plug-in: the interface a burning application (the host) compiles against.
// Self-contained C++17; the host loads the plug-in, resolves the exports below and talks to
// the objects they hand out only through these abstract interfaces.
#ifndef TAVONET_TAVONET_H
#define TAVONET_TAVONET_H

#include <cstdint>

#if defined(_WIN32)
#define TAVONET_CALL __cdecl
#else
#define TAVONET_CALL
#endif

#if !defined(TAVONET_API)
#define TAVONET_API
#endif

// Slot layout. Every interface starts with its virtual destructor and lists its operations after
// it, each in one slot. TAVONET_FIRST_SLOT(T) declares that destructor; TAVONET_LAST_SLOTS(T)
// closes the class. On Linux and with Microsoft's compiler they are the plain virtual destructor
// and nothing.
//
// Windows with GCC (mingw-w64): a host built with Microsoft's compiler expects one destructor slot
// (its scalar deleting destructor: thiscall, one flags argument, bit 0 set = also free the memory,
// returns the object's address) and thiscall operations. GCC's virtual destructor takes two slots,
// so here slot 0 is ScalarDeletingDestructor, which behaves like that destructor, and GCC's own
// virtual destructor follows the last operation, where such a host never looks. Operations of
// member functions are thiscall by default in GCC for 32-bit Windows. `delete` through an
// interface pointer works in GCC code for objects GCC built; an object of unknown origin (made by
// the host) is released through slot 0 instead.
//
// Across compilers only the slots are shared: a host must not apply dynamic_cast or typeid to the
// library's objects (what precedes slot 0 differs), and no interface may gain an overloaded
// operation (Microsoft's compiler groups overloads in its own slot order).
#if defined(_WIN32) && !defined(_MSC_VER)
#define TAVONET_GCC_WINDOWS_LAYOUT 1
#if defined(__i386__)
#define TAVONET_THISCALL __attribute__((thiscall))
#else
#define TAVONET_THISCALL
#endif
#define TAVONET_FIRST_SLOT(T)                                                      \
  /* Slot 0: destroys the object; flags bit 0 set: frees its memory too. */        \
  virtual void* TAVONET_THISCALL ScalarDeletingDestructor(unsigned int flags) {    \
    void* self = this;                                                             \
    if (flags & 1u) {                                                              \
      delete this;                                                                 \
    } else {                                                                       \
      this->~T();                                                                  \
    }                                                                              \
    return self;                                                                   \
  }
#define TAVONET_LAST_SLOTS(T) \
  virtual ~T() = default;
#else
#define TAVONET_GCC_WINDOWS_LAYOUT 0
#define TAVONET_FIRST_SLOT(T) virtual ~T() = default;
#define TAVONET_LAST_SLOTS(T)
#endif

namespace tavonet {

// Result of ClientInterface::OpenServer.
enum OpenResult : int {
  kOpenDone = 1,              // the out pointer holds the new RemoteServer
  kOpenBadDescriptor = 3,     // no descriptor, or its address is shorter than 2 characters
  kOpenUnreachable = 4,       // the server is down or unreachable
  kOpenNoProtocol = 5,        // no usable protocol version, or the server reports state 11
  kOpenOutPointerInUse = 6,   // the out pointer already held an object
  kOpenNewerProtocol = 7,     // the server speaks a protocol newer than 1
};

// Result of RemoteServer::Login.
enum LoginResult : int {
  kLoginDone = 1,             // burn right 0 granted
  kLoginFailed = 2,           // unreachable, no or unusable burn right, or credentials refused locally
  kLoginNullArgument = 3,     // user name or password pointer is null
  kLoginAlready = 4,          // already logged in under this user name; nothing was sent
  kLoginBurnRight1 = 6,       // the server answered burn right 1
  kLoginBurnRight4 = 8,       // the server answered burn right 4
};

// Result of every ServerProperties operation.
enum PropertyResult : int {
  kPropertyDone = 1,
  kPropertyNeedsLogin = 2,
  kPropertyWriteOnly = 3,     // get of a name containing "WO_"
  kPropertyReadOnly = 4,      // set of a name containing "RO_"
  kPropertyUnknown = 5,       // no such property of this type
  kPropertyNotReported = 6,   // the server's last reply did not carry the value
  kPropertyOutOfRange = 7,
  kPropertyWrongType = 8,     // the name lacks "_STR_", "_INT_" or "_DBL_" as the operation needs
  kPropertyRejected = 9,      // null name, or a rejected data sink type list
};

// DataSink::GetState and the results of DataSink::EndData.
enum SinkState : int {
  kSinkOpen = 1,              // open, or the last operation succeeded
  kSinkConnectFailed = 2,     // connecting or the request failed, or found closed after being open
  kSinkUploadFailed = 3,      // the upload or its end failed
  kSinkMissingInput = 4,      // no server, copies, job id or data
  kSinkNeverConnected = 5,
  kSinkSendFailed = 6,        // a socket failure while sending
};

// LabelSink::CheckLabelReply; any other value is the server status the reply carried.
enum LabelResult : int {
  kLabelAdded = 0,            // "LABEL_ADDED"
  kLabelWrongId = 1,          // "WRONG_LABEL_ID"
  kLabelUnauthorized = 10,    // a 401 reply
  kLabelNoReply = 13,         // a 2xx reply without a label reply
  kLabelOtherReply = 18,      // any other reply
};

// RemoteServer::CreateDataSink types.
enum DataSinkType : int {
  kDataSinkImage = 0,
  kDataSinkLabel = 1,
};

// Property names; the access (RO_, RW_, WO_) and type (_STR_, _INT_) parts are checked.
constexpr const char kPropLocation[] = "RO_STR_LOCATION";
constexpr const char kPropDescription[] = "RO_STR_DESCRIPTION";
constexpr const char kPropHostName[] = "RO_STR_HOSTNAME";
constexpr const char kPropDisplayServerVersion[] = "RO_STR_DISPLAYSERVERVERSION";
// The trailing blank belongs to the name.
constexpr const char kPropInternalServerVersion[] = "RO_STR_INTERNALSERVERVERSION ";
constexpr const char kPropDataSinkTypes[] = "RW_STR_DATASINKTYPES";
constexpr const char kPropPortNumber[] = "RO_INT_PORTNUMBER";
constexpr const char kPropRecorderName[] = "RO_INT_RECORDERNAME";
constexpr const char kPropDoesPrintLabel[] = "RO_INT_DOESPRINTLABEL";
constexpr const char kPropNeedsImageBeforeLabel[] = "RO_INT_NEEDSIMAGEBEFORELABEL";
constexpr const char kPropCanHandleManyDataSinksPerType[] = "RO_INT_CANHANDLEMANYDATASINKSPERTYPE";
constexpr const char kPropCanBurnProt[] = "RO_INT_CANBURNPROT";
constexpr const char kPropRecorderSpeed[] = "RO_INT_RECORDERSPEED";
constexpr const char kPropNumberOfCopies[] = "RW_INT_NUMBEROFCOPIES";
constexpr const char kPropJobStatus[] = "RO_INT_JOBSTATUS";
constexpr const char kPropUserJobId[] = "RO_INT_USERJOBID";
constexpr const char kPropApproxTransferDataSize[] = "RW_INT_APPROX_TRANSFER_DATASIZE";
constexpr const char kPropFreeUserDiscSpace[] = "RO_INT_FREE_USER_DISC_SPACE";

// Entries of the RW_STR_DATASINKTYPES list ("TN_DATASINK_TYPE_IMAGE:1,TN_DATASINK_TYPE_LABEL:1").
constexpr const char kDataSinkTypeImageName[] = "TN_DATASINK_TYPE_IMAGE";
constexpr const char kDataSinkTypeLabelName[] = "TN_DATASINK_TYPE_LABEL";

// One zero-terminated UTF-16 text.
class WideText {
 public:
  TAVONET_FIRST_SLOT(WideText)
  // The text; never null (empty text when empty); valid while this object lives.
  virtual const char16_t* GetText() const = 0;
  // The number of UTF-16 units, without the terminator.
  virtual int GetLength() const = 0;
  TAVONET_LAST_SLOTS(WideText)
};

// One burn server as discovery found it, or as the host describes it.
class ServerInfo {
 public:
  TAVONET_FIRST_SLOT(ServerInfo)
  virtual WideText* GetName() const = 0;     // new object, owned by the caller
  virtual WideText* GetAddress() const = 0;  // new object, owned by the caller
  virtual int GetPort() const = 0;
  virtual int GetNumber() const = 0;
  virtual bool GetFlag() const = 0;
  TAVONET_LAST_SLOTS(ServerInfo)
};

// The servers of one enumeration.
class ServerInfoList {
 public:
  TAVONET_FIRST_SLOT(ServerInfoList)
  virtual int GetCount() const = 0;
  // A new copy owned by the caller, or null when index < 0 or index >= GetCount().
  virtual ServerInfo* GetItem(int index /*in*/) const = 0;
  TAVONET_LAST_SLOTS(ServerInfoList)
};

// The named properties of one opened server; every operation returns a PropertyResult.
// Getters first ask the server for a fresh status.
class ServerProperties {
 public:
  TAVONET_FIRST_SLOT(ServerProperties)
  // *value null: a new WideText owned by the caller is stored there.
  virtual int GetString(const char* name /*in*/, WideText** value /*inout*/) = 0;
  virtual int GetInt(const char* name /*in*/, int* value /*out*/) = 0;
  virtual int GetDouble(const char* name /*in*/, double* value /*out*/) = 0;
  virtual int SetString(const char* name /*in*/, const WideText* value /*in*/) = 0;
  virtual int SetInt(const char* name /*in*/, int value /*in*/) = 0;
  virtual int SetDouble(const char* name /*in*/, double value /*in*/) = 0;
  virtual int SetInt64(const char* name /*in*/, uint32_t low /*in*/, uint32_t high /*in*/) = 0;
  TAVONET_LAST_SLOTS(ServerProperties)
};

// One upload of a burn job (image or label): an HTTP/1.1 PUT with a chunked body.
// The request head is sent when the sink is created; each WriteData is one chunk.
class DataSink {
 public:
  TAVONET_FIRST_SLOT(DataSink)
  // Sends one piece; the count sent, or -1 (GetState tells why).
  virtual int WriteData(const void* data /*in*/, int length /*in*/) = 0;
  // Ends the body and reads the server's reply; returns the new SinkState.
  virtual int EndData() = 0;
  virtual void Abort() = 0;
  virtual int GetState() const = 0;
  virtual int Connect() = 0;          // 0 or -1
  virtual int CloseConnection() = 0;  // 0 or -1
  virtual bool SendJobRequest(int copies /*in*/, const char* extraHeaders /*in*/) = 0;
  virtual bool ReadReply() = 0;
  virtual bool FinishUpload() = 0;
  virtual bool OpenUpload(int count /*in*/) = 0;  // copies for an image, job id for a label
#if TAVONET_GCC_WINDOWS_LAYOUT
  // Slot 11 is LabelSink::CheckLabelReply. GCC would place it after the trailing destructor
  // slots of this class, so it is declared here; an image sink answers kLabelOtherReply.
  virtual int CheckLabelReply() { return kLabelOtherReply; }
#endif
  TAVONET_LAST_SLOTS(DataSink)
};

// What CreateDataSink(kDataSinkLabel) returns.
class LabelSink : public DataSink {
 public:
  // The server's answer to the label: a LabelResult, or the server status it reported.
  virtual int CheckLabelReply() = 0;
};

// One opened burn server.
class RemoteServer {
 public:
  TAVONET_FIRST_SLOT(RemoteServer)
  virtual int Login(const char16_t* userName /*in*/, const char16_t* password /*in*/) = 0;
  virtual void ClearCredentials() = 0;
  virtual ServerProperties* GetProperties() = 0;  // owned by the server
  // A new sink owned by the caller, or null (not logged in, a sink still alive, unknown type,
  // or the upload could not be started).
  virtual DataSink* CreateDataSink(int type /*in*/) = 0;
  virtual const char* GetRequestUrl() const = 0;
  virtual bool BuildUploadUrl(const char* prefix /*in*/, const char* ending /*in*/) = 0;
  virtual bool SendGet(const char* url /*in*/, const char* body /*in*/, bool keep /*in*/) = 0;
  virtual int QueryJobStatus() = 0;
  virtual bool BuildUserUrl() = 0;
  virtual bool BuildJobStatusUrl(int* jobId /*inout*/) = 0;
  virtual bool BuildServerStatusUrl() = 0;
  // The client error code of the last request; 0 = none. Message: TAVO_PLUGIN_GetErrorMessage.
  virtual uint32_t GetLastError() const = 0;
  TAVONET_LAST_SLOTS(RemoteServer)
};

// The root object: discovery runs in the background while it lives.
class ClientInterface {
 public:
  TAVONET_FIRST_SLOT(ClientInterface)
  // The servers of the latest discovery round; a new list owned by the caller (empty when none
  // answered; null only when out of memory). Waits while a discovery round or an open runs.
  virtual ServerInfoList* GetServerList() = 0;
  // Opens the server a descriptor names (read only through its getters; a host's own
  // implementation will do). *server must be null; only kOpenDone changes it, to a new
  // RemoteServer owned by the caller. On any other result *server is left as it was (never
  // released). A null server pointer gives kOpenBadDescriptor.
  virtual int OpenServer(int32_t reserved /*in*/, const ServerInfo* descriptor /*in*/,
                         RemoteServer** server /*inout*/) = 0;
  TAVONET_LAST_SLOTS(ClientInterface)
};

}  // namespace tavonet

extern "C" {
TAVONET_API int TAVONET_CALL TAVO_PLUGIN_GetVersion(void);           // 0x10000
TAVONET_API int TAVONET_CALL TAVO_PLUGIN_GetInterfaceVersion(void);  // 2
TAVONET_API const char* TAVONET_CALL TAVO_PLUGIN_GetPluginName(void);  // "TavoNET"
TAVONET_API const char* TAVONET_CALL TAVO_PLUGIN_GetPluginType(void);  // same pointer as the name
TAVONET_API void TAVONET_CALL TAVO_PLUGIN_SetInterfaceVersion(int version);  // ignored
TAVONET_API void TAVONET_CALL TAVO_PLUGIN_SetVendorInformations(const char* vendor);  // ignored
// A new root object owned by the caller, or null when out of memory.
TAVONET_API tavonet::ClientInterface* TAVONET_CALL TavoNETInterface_Create(void);
// The message of a client error code; "Unknown failure." for a code not in the table.
TAVONET_API const char* TAVONET_CALL TAVO_PLUGIN_GetErrorMessage(uint32_t code);
}

// Pointer types for a host that resolves the exports with dlsym or GetProcAddress.
typedef int(TAVONET_CALL* TAVO_PLUGIN_GetVersionProc)(void);
typedef int(TAVONET_CALL* TAVO_PLUGIN_GetInterfaceVersionProc)(void);
typedef const char*(TAVONET_CALL* TAVO_PLUGIN_GetPluginNameProc)(void);
typedef const char*(TAVONET_CALL* TAVO_PLUGIN_GetPluginTypeProc)(void);
typedef void(TAVONET_CALL* TAVO_PLUGIN_SetInterfaceVersionProc)(int);
typedef void(TAVONET_CALL* TAVO_PLUGIN_SetVendorInformationsProc)(const char*);
typedef tavonet::ClientInterface*(TAVONET_CALL* TavoNETInterface_CreateProc)(void);
typedef const char*(TAVONET_CALL* TAVO_PLUGIN_GetErrorMessageProc)(uint32_t);

#endif  // TAVONET_TAVONET_H
