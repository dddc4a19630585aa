// SPDX-License-Identifier: MIT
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

// Reading the contracts. Each operation says what it returns and who owns it, its results by the
// names below, and what it sends: "no traffic", or the requests it makes. Parameters are marked
// /*in*/ (only read, not kept), /*out*/ (written) or /*inout*/. A client error code (from
// RemoteServer::GetLastError) is a number of the library's error table; TAVO_PLUGIN_GetErrorMessage
// gives its message. No C++ exception leaves an export or an operation.
//
// Waits. Every wait of a request has its own time-out of 10 s, and it bounds silence, not a
// transfer: connecting; the reply head, however the server splits it (after an upload, on Linux,
// counted from when the server took the request's last byte); each read of a reply body; each
// wait of a send for the server to take more. A download or an upload that keeps moving at any
// rate is never cut, whatever its length.
//
// Out of memory. Any operation may find no memory for what it needs; it then fails as its
// contract says below: a getter of a new object returns null, a ServerProperties operation
// kPropertyRejected, OpenServer kOpenUnreachable, Login kLoginFailed, the other RemoteServer
// operations false, -1 or null with GetLastError giving the code of "Unknown failure.", and a
// DataSink operation -1, false or a failed SinkState. Operations returning plain values (GetCount,
// GetPort, GetLength, GetState, ...) allocate nothing and cannot fail so.
//
// Threads. The library runs one thread of its own per root object, for discovery; every
// operation runs on the calling thread and returns when done. A host may rely on this:
// - The exports may be called from any thread at any time, also at once; so may root objects be
//   created and deleted.
// - One ClientInterface may be called from several threads at once: GetServerList and OpenServer
//   run side by side, and an open does not hold up an enumeration. The one thing a root object
//   shares with its discovery thread is the entry list of the latest round, under a lock:
//   GetServerList waits while a round runs, and before the first round has ended for that one
//   (a round takes up to about two seconds), then returns that round's servers.
// - Deleting a root object returns at once, also in the middle of a round: the round is cut
//   short and its thread joined.
// - A ServerInfoList, ServerInfo or WideText the library hands out never changes (except a text
//   passed to ServerProperties::GetString as *value, which that call overwrites) and is tied to
//   nothing, so several threads may read one at once: GetCount and GetItem of one list, getters
//   of one descriptor, OpenServer with one descriptor.
// - A RemoteServer and what it hands out that stays tied to it (its ServerProperties, its
//   DataSink) form one unit that takes no locks: it is used by one thread at a time. The unit
//   may move between threads when the host orders the calls (each returns before the next
//   starts). Different RemoteServers may be used on different threads at once, also two opened
//   from one descriptor. Texts a server hands out are objects of their own, as above.
// - Nothing may be called on an object while it is being deleted, and deleting a RemoteServer
//   is a use of its unit.
// - The library calls a host's own objects (a descriptor passed to OpenServer, a text passed to
//   SetString) only on the thread of that call and only during it.

namespace tavonet {

// Result of ClientInterface::OpenServer.
enum OpenResult : int {
  kOpenDone = 1,              // the out pointer holds the new RemoteServer
  kOpenBadDescriptor = 3,     // no descriptor, or its address is shorter than 2 characters
  kOpenUnreachable = 4,       // the server is down or unreachable
  kOpenNoProtocol = 5,        // no usable protocol version, or a status reply without burn right
  kOpenOutPointerInUse = 6,   // the out pointer already held an object
  kOpenNewerProtocol = 7,     // the server speaks a protocol newer than 1
};

// Result of RemoteServer::Login.
enum LoginResult : int {
  kLoginDone = 1,             // burn right 0 granted
  kLoginFailed = 2,           // a failed request, no or another burn right, refused credentials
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
  kPropertyRejected = 9,      // null name or out pointer, a host's text, a rejected sink type list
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

// RemoteServer::GetLastReplyStatus when it gives no status code (100 to 505).
enum ReplyStatusResult : int {
  kReplyNone = 0,        // no status line came: none was asked for, or none could be read
  kReplyTimedOut = -1,   // the server sent no reply head within the time-out (10 s)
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
// The Digest algorithm the server's last challenge of an upload named, as it named it ("MD5"
// when it named none): what a refused upload's GetLastError of "The server asks for a Digest
// algorithm this client does not speak." refers to. Printable ASCII of at most 256 characters;
// kPropertyNotReported before any challenge. Added in this version.
constexpr const char kPropDigestAlgorithm[] = "RO_STR_DIGESTALGORITHM";

// Entries of the RW_STR_DATASINKTYPES list ("TN_DATASINK_TYPE_IMAGE:1,TN_DATASINK_TYPE_LABEL:1").
constexpr const char kDataSinkTypeImageName[] = "TN_DATASINK_TYPE_IMAGE";
constexpr const char kDataSinkTypeLabelName[] = "TN_DATASINK_TYPE_LABEL";

// One zero-terminated UTF-16 text. The library's texts never change once handed out, except one
// passed to ServerProperties::GetString as *value.
class WideText {
 public:
  TAVONET_FIRST_SLOT(WideText)
  // The text; never null (an empty text when empty). Owned by this object and valid while it
  // lives. No traffic.
  virtual const char16_t* GetText() const = 0;
  // The number of UTF-16 units, without the terminator. No traffic.
  virtual int GetLength() const = 0;
  TAVONET_LAST_SLOTS(WideText)
};

// One burn server as discovery found it (from GetItem), or as the host describes it (its own
// implementation, passed to OpenServer). The library's descriptors never change once handed out.
class ServerInfo {
 public:
  TAVONET_FIRST_SLOT(ServerInfo)
  // The display name (discovered: the host name a reverse lookup of the address found, else
  // the address). A new text owned by the caller, tied to nothing (null out of memory). No
  // traffic.
  virtual WideText* GetName() const = 0;
  // The server's address (dotted IPv4 for a discovered server). A new text owned by the caller,
  // tied to nothing (null out of memory). OpenServer refuses a null address or one shorter than
  // 2 units. No traffic.
  virtual WideText* GetAddress() const = 0;
  // The server's TCP port (discovered: what its reply gave after ":", else 80). No traffic.
  virtual int GetPort() const = 0;
  // The number the discovery reply gave after "#" (1 when none); read back as
  // RO_INT_RECORDERNAME. No traffic.
  virtual int GetNumber() const = 0;
  // True when the discovery reply gave 1 after "$", or nothing there. No traffic.
  virtual bool GetFlag() const = 0;
  TAVONET_LAST_SLOTS(ServerInfo)
};

// The servers of one discovery round, in ascending order of their reply text. Never changes once
// handed out; tied to nothing (it may outlive the root object that made it).
class ServerInfoList {
 public:
  TAVONET_FIRST_SLOT(ServerInfoList)
  // The number of servers; 0 when none answered. No traffic.
  virtual int GetCount() const = 0;
  // A new copy of the server at index, owned by the caller and tied to nothing; null when
  // index < 0 or index >= GetCount() (or when out of memory). No traffic.
  virtual ServerInfo* GetItem(int index /*in*/) const = 0;
  TAVONET_LAST_SLOTS(ServerInfoList)
};

// The named properties of one opened server, owned by it (RemoteServer::GetProperties). Every
// operation returns a PropertyResult. The name is checked first, and a failed check sends
// nothing: null gives kPropertyRejected; a name without the operation's type part ("_STR_",
// "_INT_", "_DBL_") kPropertyWrongType; a getter's name holding "WO_" kPropertyWriteOnly; a
// setter's name holding "RO_" kPropertyReadOnly. Names are then compared whole and
// case-sensitive (the k... names above); no match gives kPropertyUnknown.
// A getter whose checks pass asks the server for a fresh status before it reads (even for a
// name it then does not know): one GET of the server status resource on the second connection,
// or, for RO_INT_JOBSTATUS while logged in with a job id and no upload open on the first
// connection, one GET of the job status resource on the first connection (GetLastError of the
// server tells whether it failed). Setters send nothing.
class ServerProperties {
 public:
  TAVONET_FIRST_SLOT(ServerProperties)
  // A text property. *value null: a new WideText owned by the caller is stored there; else
  // *value must be a text this library made, overwritten on kPropertyDone (a host's own text gives
  // kPropertyRejected, nothing sent). A null value pointer gives kPropertyRejected, nothing sent.
  // kPropertyNotReported when the server's last reply lacked the value (location, description,
  // both versions); kPropertyNeedsLogin for RW_STR_DATASINKTYPES before a login.
  virtual int GetString(const char* name /*in*/, WideText** value /*inout*/) = 0;
  // An integer property into *value (unchanged unless kPropertyDone). A null value gives
  // kPropertyRejected, nothing sent. kPropertyNotReported when the server's last reply lacked
  // the value (flags, recorder speed, job status, free disc space); kPropertyNeedsLogin before a
  // login for copies, job status and job id. RW_INT_APPROX_TRANSFER_DATASIZE gives the low 32
  // bits of the size.
  virtual int GetInt(const char* name /*in*/, int* value /*out*/) = 0;
  // No property has this type: after the name checks and the status request, kPropertyUnknown;
  // *value is never written.
  virtual int GetDouble(const char* name /*in*/, double* value /*out*/) = 0;
  // Only RW_STR_DATASINKTYPES: a list such as "TN_DATASINK_TYPE_IMAGE:1,TN_DATASINK_TYPE_LABEL:1"
  // (value null: empty). The next image upload announces a label only when the list gives the
  // label count 1. kPropertyRejected when a count above 1 is asked of a server whose last reply
  // did not offer several sinks per type (the text is kept all the same).
  virtual int SetString(const char* name /*in*/, const WideText* value /*in*/) = 0;
  // RW_INT_NUMBEROFCOPIES: kPropertyNeedsLogin before a login, kPropertyOutOfRange for a value
  // below 1. RW_INT_APPROX_TRANSFER_DATASIZE: the size, sign-extended to 64 bits.
  virtual int SetInt(const char* name /*in*/, int value /*in*/) = 0;
  // No property has this type: after the name checks, kPropertyUnknown.
  virtual int SetDouble(const char* name /*in*/, double value /*in*/) = 0;
  // Only RW_INT_APPROX_TRANSFER_DATASIZE: the 64-bit size from its two 32-bit halves.
  virtual int SetInt64(const char* name /*in*/, uint32_t low /*in*/, uint32_t high /*in*/) = 0;
  TAVONET_LAST_SLOTS(ServerProperties)
};

// One upload of a burn job (image or label): an HTTP/1.1 PUT with a chunked body on the
// server's first connection. A sink is handed out only once its request head went out; each
// WriteData is one chunk. The sink is owned by the caller and forms one unit with its server
// (see Threads). Once the server is deleted every operation fails and GetState gives
// kSinkMissingInput; deleting the sink then is still right.
class DataSink {
 public:
  TAVONET_FIRST_SLOT(DataSink)
  // Sends length bytes from data (not kept) as one chunk; the count sent, or -1 with GetState
  // telling why: kSinkMissingInput (no server, data null or length < 1; nothing sent),
  // kSinkConnectFailed (the connection is closed after having been open), kSinkNeverConnected,
  // kSinkSendFailed (a socket failure), kSinkUploadFailed (any other failure, also a server that
  // refused the upload before its end: a final reply that is no success, noticed within about
  // 100 ms or 1 MiB of its arrival). A failed send closes the connection; the server's
  // GetLastError then tells what failed (see EndData for a challenge).
  virtual int WriteData(const void* data /*in*/, int length /*in*/) = 0;
  // Sends the last chunk, reads the server's reply and closes the connection; returns the new
  // state: kSinkUploadFailed when no reply could be read, kSinkMissingInput without a server.
  // Image: the job id of a 1xx or 2xx reply read whole (else -1) becomes the server's job
  // (RO_INT_USERJOBID, the job a label sink labels); kSinkOpen with a job id, kSinkUploadFailed
  // without. (From CreateDataSink(kDataSinkImage) on, the server's job id is -1 until then, so
  // an image upload that fails, is aborted or is dropped leaves no job: no label sink and no
  // QueryJobStatus for an earlier one.) Label: kSinkOpen when CheckLabelReply gives
  // kLabelAdded, else kSinkUploadFailed. Afterwards the server's GetLastError is the upload's: 0,
  // the client error code of what failed, or, when the server answered with a Digest challenge
  // (HTTP 401) that the next request answers, the code whose message reads "A connected client
  // is trying to access a protected mountpoint. Authentication will be requested.": a server
  // that checks nonces answers the first upload after a login so, and one whose nonce went stale
  // during an upload again (stale=true); a host sends that upload again with a new sink, a
  // bounded number of times. A challenge no upload can answer gives the code of "The server asks
  // for a Digest algorithm this client does not speak." (its name in RO_STR_DIGESTALGORITHM) or
  // of "The server asks for Digest integrity protection (qop auth-int), which this client does
  // not speak.": sending again cannot help. The Digest answers speak MD5, SHA-256 and
  // SHA-512-256, each also as -sess, with userhash where asked; of several challenges the
  // strongest of these is answered.
  virtual int EndData() = 0;
  // Closes the connection at once, ending the upload unfinished (the server sees the connection
  // close). No other traffic.
  virtual void Abort() = 0;
  // The sink's SinkState, as creation, WriteData, EndData or FinishUpload last set it. No
  // traffic.
  virtual int GetState() const = 0;
  // Opens a fresh connection to the server (closing one that is open): 0, or -1 when that fails
  // or without a server. Sends no request.
  virtual int Connect() = 0;
  // Closes the connection: 0, or -1 without a server or when none is open. No other traffic.
  virtual int CloseConnection() = 0;
  // Sends a PUT head (HTTP/1.1, chunked, Digest credentials of the login, "Copies: <copies>")
  // for the server's GetRequestUrl, with extraHeaders (null: none; each line ended by CRLF)
  // appended. False without a server or request URL (nothing sent) or when it could not be sent.
  virtual bool SendJobRequest(int copies /*in*/, const char* extraHeaders /*in*/) = 0;
  // Reads the reply to the request sent; the server's status takes its headers. False without a
  // server, when the connection is closed or the reply is unusable. Sends nothing.
  virtual bool ReadReply() = 0;
  // Sends the last (empty) chunk and receives the reply's head: true with kSinkOpen, else false
  // with kSinkConnectFailed (kSinkMissingInput without a server).
  virtual bool FinishUpload() = 0;
  // Builds a fresh upload URL on the server and sends the PUT head for it. count: the copies for
  // an image (its head also carries the approximate size when set, and whether a label follows),
  // the job id for a label (copies 1). False without a server, when the URL cannot be built, or
  // the head could not be sent; an image without an approximate size is also refused while the
  // connection still expects body bytes of a request with a known length.
  virtual bool OpenUpload(int count /*in*/) = 0;
#if TAVONET_GCC_WINDOWS_LAYOUT
  // Slot 11 is LabelSink::CheckLabelReply. GCC would place it after the trailing destructor
  // slots of this class, so it is declared here; an image sink answers kLabelOtherReply.
  virtual int CheckLabelReply() { return kLabelOtherReply; }
#endif
  TAVONET_LAST_SLOTS(DataSink)
};

// What CreateDataSink(kDataSinkLabel) returns: the label bitmap of the server's current job.
class LabelSink : public DataSink {
 public:
  // The server's answer to the label, read from this sink's last reply that was read whole: a
  // LabelResult, or the server status the reply carried; kLabelOtherReply without a server,
  // before a reply and after a request that got none. No traffic.
  virtual int CheckLabelReply() = 0;
};

// One opened burn server, owned by the caller of OpenServer; delete it before the root object.
// It talks to the server over two connections of its own, each opened per request (an upload
// keeps the first open from its sink's creation to its end): the first carries the login, the
// queries, the GETs of SendGet and the uploads of its data sink; the second only the server
// status requests of the property getters and of OpenServer.
class RemoteServer {
 public:
  TAVONET_FIRST_SLOT(RemoteServer)
  // Logs in. The texts are stored narrowed to 8 bits (the pointers are not kept) and give the
  // Digest credentials of later uploads. Results (LoginResult), with nothing sent:
  // kLoginNullArgument for a null pointer; kLoginAlready when logged in under this user name;
  // kLoginFailed for a user name holding a control character, '"' or '\', a text holding a unit
  // above 0xFF (GetLastError: the client error code of missing credentials), an empty name or
  // password, or a descriptor without a usable address. Else one GET of the user resource on the
  // first connection, and one more with a fresh URL when the server answers burn right 5:
  // kLoginDone (burn right 0), kLoginBurnRight1, kLoginBurnRight4, or kLoginFailed for a failed
  // request (GetLastError tells why), a reply without a burn right, or any other burn right.
  // Burn right 5 in both replies (the server is busy) sets GetLastError to the code whose
  // message reads "The server does not actually accept new burn request."; any other burn
  // right leaves it 0. GetLastReplyStatus gives the status line of the last reply.
  // Every result but kLoginDone, kLoginNullArgument and kLoginAlready, whether a request went
  // out or not, leaves the server logged out with no user name or password stored, so
  // kLoginAlready holds only for the user the server last accepted. What a page's challenge
  // says (SendGet) never changes the login's hash or Digest state.
  virtual int Login(const char16_t* userName /*in*/, const char16_t* password /*in*/) = 0;
  // Forgets the stored user name and password: later requests carry no Digest credentials, and
  // the next Login sends again. The logged-in state stays. No traffic.
  virtual void ClearCredentials() = 0;
  // The server's properties; never null, owned by the server and valid until it is deleted;
  // one unit with it (see Threads). No traffic.
  virtual ServerProperties* GetProperties() = 0;
  // A new sink owned by the caller, one unit with this server (see Threads): kDataSinkImage an
  // image sink, kDataSinkLabel a LabelSink for the current job id. The sink connects (first
  // connection) and sends its PUT head before it is handed out; an image sink, between the two,
  // reads the copies through the properties (one server status request on the second
  // connection). Null, nothing sent, when not logged in, another sink of this server is alive or
  // type is unknown; null when the upload could not be started (a label without a job id,
  // copies not readable, a failed connect or head), the connection closed again.
  virtual DataSink* CreateDataSink(int type /*in*/) = 0;
  // The URL the last build wrote ("" before the first), owned by the server; valid until the
  // next call of this server or its sink that builds one (every Build..., Login, QueryJobStatus,
  // a property getter, CreateDataSink, OpenUpload). No traffic.
  virtual const char* GetRequestUrl() const = 0;
  // Builds prefix "/" user "_" time "_" random "." ending (the user name percent-encoded, time in
  // seconds, random a number in 0 .. 2^31 - 1 from the library's own generator, which the root
  // object seeds from the system's entropy source; the C library's rand is not touched) as the
  // request URL; both texts are only read. False, the URL unchanged, when either is null
  // (GetLastError: the client error code of a missing mount point). No traffic.
  virtual bool BuildUploadUrl(const char* prefix /*in*/, const char* ending /*in*/) = 0;
  // One GET of the absolute URL url on the first connection, HTTP/1.1 when http11 (else
  // HTTP/1.0); the connection is closed afterwards (an upload open on it is cut). The reply body
  // is written to the file replyFile names (through a temporary file beside it, renamed over it
  // once complete; a reply without a body, or with a length of 0, leaves an empty file); null or
  // "": it is kept in memory (a body announced above 1 MiB fails the request). True when a reply
  // was read whole, GetLastError 0; else false with the client error code (a null or unusable
  // url sends nothing). The server's status is not updated, and a 401 challenge in the reply
  // changes nothing of the login or its uploads.
  virtual bool SendGet(const char* url /*in*/, const char* replyFile /*in*/,
                       bool http11 /*in*/) = 0;
  // Asks for the status of the current job (RO_INT_USERJOBID, -1 while an image upload that
  // has not yet named its job goes on or after one that failed): one GET of the job status
  // resource on the first connection; the server's status takes the reply's headers. Returns
  // the job status the reply carried (-1 when none), also kept for RO_INT_JOBSTATUS; -1 with
  // nothing sent without a job id or a usable address; -1 when no reply was read whole, with
  // GetLastError telling why and RO_INT_JOBSTATUS and the server's status keeping the values of
  // the last reply that was.
  virtual int QueryJobStatus() = 0;
  // Builds the user resource URL of the login (user name and a hash of the password) as the
  // request URL. True sets GetLastError to 0. False without a usable address, or with the client
  // error code of a failed Digest build when user name, password or host is empty. No traffic.
  virtual bool BuildUserUrl() = 0;
  // Builds the job status URL of *jobId as the request URL (*jobId is only read). True sets
  // GetLastError to 0; false for a null pointer, a negative id or no usable address. No traffic.
  virtual bool BuildJobStatusUrl(int* jobId /*in*/) = 0;
  // Builds the server status URL as the request URL. True sets GetLastError to 0; false without
  // a usable address. No traffic.
  virtual bool BuildServerStatusUrl() = 0;
  // The client error code of the last request or build (0 = none); its message is
  // TAVO_PLUGIN_GetErrorMessage's. No traffic.
  virtual uint32_t GetLastError() const = 0;
  // What the server said to the request whose outcome GetLastError gives (one of this server or
  // of its data sink): the status code of its reply (100 to 505) once the status line came,
  // also when the rest of the reply then failed or the reply refused the request. When reason
  // is not null, *reason is set to the reply's reason phrase as the server sent it (printable
  // ASCII, other bytes as '?', at most 64 characters; "" when the reply had none or there was no
  // status line), a text owned by the server and valid until the next call of this server or
  // its sink. Without a status code: kReplyTimedOut when the server sent no reply (or not all of
  // its status line) within the time-out of 10 s, else kReplyNone (the failure came before a
  // request was sent, the connection failed, or the server closed it or sent no HTTP reply).
  // No traffic.
  virtual int GetLastReplyStatus(const char** reason /*out*/) const = 0;
  // A new LabelSink owned by the caller for the job jobId, which need not be one this server
  // object's own image upload created (a job accepted before the host restarted, say): as
  // CreateDataSink(kDataSinkLabel) with jobId in place of the current job id, which stays as it
  // is (RO_INT_USERJOBID and QueryJobStatus are not changed). Null, nothing sent, for a negative
  // jobId and in the cases CreateDataSink gives null.
  virtual LabelSink* CreateLabelSinkFor(int jobId /*in*/) = 0;
  TAVONET_LAST_SLOTS(RemoteServer)
};

// The root object, owned by the caller of TavoNETInterface_Create. While it lives its discovery
// thread broadcasts the discovery request (UDP port 5000) at once and every 30 seconds, and
// keeps the servers that answered the latest round. Deleting it stops that thread at once (a
// round that is running is cut short) and joins it.
class ClientInterface {
 public:
  TAVONET_FIRST_SLOT(ClientInterface)
  // The servers of the latest discovery round: a new list owned by the caller, empty when none
  // answered; null only when out of memory. Waits while a discovery round runs, and before the
  // first round ended for that one, so a call right after creation gives the first round.
  // Sends no request; the name of each server is found by a reverse lookup of its address
  // (which the system's resolver may answer over the network).
  virtual ServerInfoList* GetServerList() = 0;
  // Opens the server a descriptor names (read only through its getters, during this call; the
  // host's own implementation will do). Results (OpenResult), with nothing sent:
  // kOpenBadDescriptor for a null descriptor or out pointer, or an address shorter than 2 units;
  // kOpenOutPointerInUse when *server is not null; kOpenNoProtocol for an address of other
  // characters than letters, digits, '.', '-' and '_', or a port outside 1..65535. Else one GET
  // of the protocol version resource on the first connection: kOpenNoProtocol when it gives no
  // version above 0 (or the request fails), kOpenNewerProtocol above 1. For version 1, one GET
  // of the server status resource on the second connection: kOpenUnreachable when the server
  // cannot be reached (also when out of memory), kOpenNoProtocol when the reply carries no burn
  // right, else kOpenDone. Only kOpenDone changes *server, to a new RemoteServer owned by the
  // caller; GetLastOpenError then tells why an open failed. reserved is not read.
  virtual int OpenServer(int32_t reserved /*in*/, const ServerInfo* descriptor /*in*/,
                         RemoteServer** server /*inout*/) = 0;
  // Whether the latest discovery round (the one GetServerList gives) sent its request: false
  // when no request could go out (the broadcast socket could not be opened, or every send
  // failed; GetServerList is then empty) or the discovery thread never started. Waits as
  // GetServerList does. No traffic.
  virtual bool DiscoveryRequestSent() = 0;
  // The client error code of the last OpenServer call this thread made on this object, the one
  // GetLastError of the server would have given: why its request failed (the server could not
  // be reached, its reply head was too long, ...), or 0 when it opened the server, sent nothing,
  // or read a reply that gave no usable version or burn right, and before the first call. Its
  // message is TAVO_PLUGIN_GetErrorMessage's. New in this version: call it only on a plug-in
  // from the same release. No traffic.
  virtual uint32_t GetLastOpenError() const = 0;
  TAVONET_LAST_SLOTS(ClientInterface)
};

// Each interface is exactly one vtable pointer, whichever compiler built it: no data members.
static_assert(sizeof(WideText) == sizeof(void*), "WideText is one vtable pointer");
static_assert(sizeof(ServerInfo) == sizeof(void*), "ServerInfo is one vtable pointer");
static_assert(sizeof(ServerInfoList) == sizeof(void*), "ServerInfoList is one vtable pointer");
static_assert(sizeof(ServerProperties) == sizeof(void*), "ServerProperties is one vtable pointer");
static_assert(sizeof(DataSink) == sizeof(void*), "DataSink is one vtable pointer");
static_assert(sizeof(LabelSink) == sizeof(void*), "LabelSink is one vtable pointer");
static_assert(sizeof(RemoteServer) == sizeof(void*), "RemoteServer is one vtable pointer");
static_assert(sizeof(ClientInterface) == sizeof(void*), "ClientInterface is one vtable pointer");
static_assert(sizeof(char16_t) == 2, "text crosses the boundary in 16-bit units");

}  // namespace tavonet

// The exports keep no state and send nothing, except TavoNETInterface_Create. Any thread may
// call any of them at any time.
extern "C" {
// The plug-in's version, 0x10000. No traffic.
TAVONET_API int TAVONET_CALL TAVO_PLUGIN_GetVersion(void);
// The version of these interfaces, 2. No traffic.
TAVONET_API int TAVONET_CALL TAVO_PLUGIN_GetInterfaceVersion(void);
// "TavoNET", a static text of the plug-in (valid while it is loaded; not to be freed).
TAVONET_API const char* TAVONET_CALL TAVO_PLUGIN_GetPluginName(void);
// The same pointer as TAVO_PLUGIN_GetPluginName.
TAVONET_API const char* TAVONET_CALL TAVO_PLUGIN_GetPluginType(void);
// Does nothing; version is not read.
TAVONET_API void TAVONET_CALL TAVO_PLUGIN_SetInterfaceVersion(int version /*in*/);
// Does nothing; vendor is not read.
TAVONET_API void TAVONET_CALL TAVO_PLUGIN_SetVendorInformations(const char* vendor /*in*/);
// A new root object owned by the caller (delete it, after the servers it opened, to stop its
// discovery), or null when out of memory. Its discovery broadcast goes out at once.
TAVONET_API tavonet::ClientInterface* TAVONET_CALL TavoNETInterface_Create(void);
// The message of a client error code (GetLastError); "Unknown failure." for a code not in the
// table. A static text of the plug-in (valid while it is loaded; not to be freed). No traffic.
TAVONET_API const char* TAVONET_CALL TAVO_PLUGIN_GetErrorMessage(uint32_t code /*in*/);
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
