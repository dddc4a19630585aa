// SPDX-License-Identifier: MIT
// The one ClientErrorCode table (client, server, burn engine, scheduler and queue rows) and its
// two lookups.
#include "http/error_codes.h"

#include <iterator>

namespace tavonet::http {
namespace {

// Row i is error index i; messages are single-byte Windows code page text (0xB4 is the accent).
constexpr ErrorRow kErrorTable[] = {
    {0x00000000, "No failure occured during the last operation.", 1},
    {0x00200001, "A failure occured while decoding the HTTP header of a request/reply.", 2},
    {0x10000001, "The server name is missing. No connection will be made.", 3},
    {0x10000002, "The client is actually not connected.", 4},
    {0x10000003, "The URL for this request is not correct. Use the following scheme http://servername:port/URI.", 5},
    {0x10000004, "A failure occured while building the MD5 digest authentication for the current request.", 6},
    {0x10000005, "The chunk-encoding is only for the HTTP/1.1 PUT request.", 7},
    {0x10000006, "The mountpoint must be specified for this request.", 8},
    {0x10000007, "The URI must be specified for this request.", 9},
    {0x10000008, "The user name and password MUST be set for this request.", 10},
    {0x10000009, "This method is only for the HTTP PUT command.", 11},
    {0x1000000A, "The job ID is not usable for this request.", 12},
    {0x1000000B, "The approximate image length is only for the chunk-encoding case.", 13},
    {0x10100001, "The server we are trying to connect to may be down or unreachable.", 14},
    {0x10100002, "A socket failure occured while sending data to the connected server.", 15},
    {0x10100003, "A socket failure occured while receiving data from the connected server.", 16},
    {0x10100004, "The connection to the server may be lost.", 17},
    {0x10100005, "The name of the server couldn't be resolved.", 18},
    {0x10200001, "The reply line sent by the server is corrupt.", 19},
    {0x10200002, "The protocol version of the server reply is not correct.", 20},
    {0x10200003, "The server reply header is not correct.", 21},
    {0x10200004, "An unsupported HTTP method was used.", 22},
    {0x10200005, "The client does not support the requested HTTP version.", 23},
    {0x10200006, "The URI must be specified in the client request.", 24},
    {0x10200007, "The chunked encoding is only available for the HTTP/1.1.", 25},
    {0x10200008, "The mime type specified by the URL ending is not supported by this client.", 26},
    {0x10200009, "The authorization scheme was not sent by the server.", 27},
    {0x1020000A, "A failure occur while setting the MD5 authorization information received from the server.", 28},
    {0x1020000B, "The server did not sent the content-length.", 29},
    {0x1020000C, "The file type requested by the client is not supported by the server.", 30},
    {0x10300001, "The specified file is not available on the file system.", 31},
    {0x10300002, "The specified file does not have read permission for this user.", 32},
    {0x10300003, "The specified file is corrupt.", 33},
    {0x10300004, "A failure occured while retrieving the size information for the specified file.", 34},
    {0x10300005, "A failure occured while writing a the received file to the filesystem (disk may be full).", 35},
    {0x10600001, "The client has set (Burn image and print Label), but the server doesn't print label now.", 36},
    {0x10600002, "Server administrator has no burn rights.", 37},
    {0x20000001, "The server configuration file is not set. The server will not be started.", 38},
    {0x20000002, "User ID and password must be set for this operation.", 39},
    {0x20000004, "Not used yet.", 40},
    {0x20100001, "A network failure occured while retrieving the client IP address.", 41},
    {0x20100002, "A network failure occured while retrieving the server bounded IP address.", 42},
    {0x20100003, "The connected client has closed the connection.", 43},
    {0x20200001, "The request line does not match the HTTP requirements.", 44},
    {0x20200002, "Unsupported characters in URI request.", 45},
    {0x20200003, "The header sent by the connected client does not match the HTTP/1.1 requirement.", 46},
    {0x20200004, "The client sent a request without a mountpoint set.", 47},
    {0x20200005, "Transfer encoding can't be used in this case since the content length is available.", 48},
    {0x20200006, "Transfer encoding is only available for the HTTP/1.1.", 49},
    {0x20200007, "Transfer encoding method used by client is not supported", 50},
    {0x20200008, "Content length must be specified for this request", 51},
    {0x20200009, "Transfer enconding is only used for the HTTP PUT method.", 52},
    {0x2020000A, "A failure occured while retrieving the size of a chunk sent by the client.", 53},
    {0x2020000B, "A failure occured while retrieving the size of a chunk sent by the client.", 54},
    {0x20300001, "The server configuration file is corrupt. The server will not be started.", 55},
    {0x20300002, "The server configuration file is not available. The server will not be started.", 56},
    {0x20300003, "A failure occured while serialization the updated configuration file.", 57},
    {0x20300004, "A failure occured while serialization the file sent by the client.", 58},
    {0x20300005, "The dynamic file to be sent to the client is not available.", 59},
    {0x20300006, "The specified hard disk is fulled; stopping file serialization.", 60},
    {0x20400001, "The buffer with the client request was not set by the framework.", 61},
    {0x20400002, "The send and delete method is only available for the HTTP GET request.", 62},
    {0x20400003, "The framework has set a wrong parameter for the send and delete method GET.", 63},
    {0x20500001, "System is out of memory.", 64},
    {0x20500002, "Application is shutting down.", 65},
    {0x20500003, "A failure occured passing an burn job (image) to the status server.", 66},
    {0x20500004, "A failure occured passing the real size of burn job (image) to the status server.", 67},
    {0x20500005, "A failure occured passing the upload progress information of burn job (image) to the status server.", 68},
    {0x20600001, "Corrupt configuration file: A failure occured while retrieving users information.", 69},
    {0x20600002, "Corrupt configuration file: A failure occured while retrieving mountpoints information.", 70},
    {0x20600003, "Corrupt configuration file: A failure occured while retrieving some setting information.", 71},
    {0x20600004, "The server does not actually accept new burn request.", 72},
    {0x20600005, "Corrupt configuration file: A failure occured while retrieving linux network setting information.", 73},
    {0x20700001, "Authentication faild. The user can't be granted access to the system.", 74},
    {0x20700002, "A failure occured while performing the digest authentication for a user.", 75},
    {0x20700003, "The user specified in this request is not known by the system.", 76},
    {0x20700004, "The client authentication scheme is not supported by the system.", 77},
    {0x20700005, "The mountpoint send by the client is not available.", 78},
    {0x20700006, "The client does not have the right to access the specified mountpoint.", 79},
    {0x20700007, "A connected client is trying to access a protected mountpoint. Authentication will be requested.", 80},
    {0x20700008, "Server can\xB4" "t start!.", 81},
    {0x20700009, "A failure occured while retrieving the mounpoint from the mountpoint list.", 82},
    {0x2070000A, "Username sent by the client is not known by the system.", 83},
    {0x20800001, "TavoNET server is now UP.", 84},
    {0x20800002, "TavoNET Server is now DOWN.", 85},
    {0x20800003, "Shutdown server request occured.", 86},
    {0x20800004, "Start server request occured.", 87},
    {0x20800005, "Failure occured while server startup.", 88},
    {0x20800006, "Stop server request occured.", 89},
    {0x20800007, "User has already burnt with a different IP address.", 90},
    {0x20800009, "The specified server port is already in use.", 91},
    {0x2080000A, "The specified server port is already in use by another application.", 92},
    {0x50800001, "TavoAPI initialization passed.", 93},
    {0x50800002, "TavoAPI closed.", 94},
    {0x50600003, "TavoAPI initialization failed: invalid arguments.", 95},
    {0x50600005, "TavoAPI initialization failed: unspecified error.", 96},
    {0x50800101, "TavoAPI: New recorder detected and added to the configuration.", 97},
    {0x50800102, "TavoAPI: Robo detected and added to the configuration.", 98},
    {0x50800103, "TavoAPI: NO recorders detected!", 99},
    {0x50800104, "TavoAPI: Robo enabled.", 100},
    {0x50800105, "TavoAPI: Robo disabled.", 101},
    {0x50800106, "TavoAPI: New parameter for robo serial port.", 102},
    {0x50800201, "TavoAPI: Burn CD successfull.", 103},
    {0x50000202, "TavoAPI: Burn CD failed: CD has an unknown format.", 104},
    {0x50700203, "TavoAPI: Burn CD failed: Drive is invalid.", 105},
    {0x50700204, "TavoAPI: Burn CD failed: Processing failed.", 106},
    {0x50700205, "TavoAPI: Burn CD failed: A burn function was not allowed.", 107},
    {0x50700206, "TavoAPI: Burn CD failed: Drive is not allowed to burn.", 108},
    {0x50700207, "TavoAPI: Burn CD failed: Unknown error.", 109},
    {0x50700208, "TavoAPI: Burn CD failed: Aborted by user.", 110},
    {0x50000301, "TavoAPI: No robo.", 111},
    {0x50000302, "TavoAPI: Can\xB4" "t associate the robo with a recorder. Burn process impossible with robot.", 112},
    {0x60800001, "Scheduler has been initialised.", 113},
    {0x60800002, "Scheduler has been closed.", 114},
    {0x60800003, "Scheduler has correctly started the scheduling thread.", 115},
    {0x60800004, "Scheduler has correctly Stopped the scheduling thread.", 116},
    {0x60000001, "Scheduler can\xB4" "t stop the Scheduling thread because it\xB4" "s already stopped.", 117},
    {0x60000002, "Scheduler can\xB4" "t start the scheduling thread because it\xB4" "s already started.", 118},
    {0x60700001, "Scheduler can\xB4" "t spawn the scheduling thread.", 119},
    {0x60800005, "Scheduler started a process to burn a job.", 120},
    {0x70800001, "Queue Management has been Started.", 121},
    {0x70800002, "Queue Management has been Stopped.", 122},
    {0x70000001, "Queue Management requires a recorder to process.", 123},
    {0x70800003, "Queue Management control of the size of oldQueue.", 124},
    {0x70800101, "Queue Management added a new job.", 125},
    {0x70800102, "Queue Management removed a job.", 126},
    {0x70800103, "Queue Management granted succesfull access to a job.", 127},
    {0x70800104, "Queue Management processed a job (successfully or not).", 128},
    {0x70000105, "Queue Management cannot grant access to a job.", 129},
    {0x70000106, "Queue Management detected data inconsistency about the jobs!", 130},
    {0x70800201, "Queue Management added a new recorder.", 131},
    {0x70800202, "Queue Management removed a recorder.", 132},
    {0x70800203, "Queue Management granted succesfull access to a recorder.", 133},
    {0x70000204, "Queue Management cannot grant access to a recorder.", 134},
    {0x80000205, "Queue Management uses a new recorder as active recorder.", 135},
    {0x80000206, "Queue Management detected data inconsistency about the recorders!", 136},
    // Appended: rows added after the first release go here, before the closing row.
    {0x1020000D, "The reply head sent by the server is too long.", 137},
    {0x1020000E, "The server reply holds differing content lengths.", 138},
    {0x1020000F, "The server asks for a Digest algorithm this client does not speak.", 139},
    {0x10200010, "The server asks for Digest integrity protection (qop auth-int), which this client does not speak.", 140},
    {0xFFFFFFFF, "Unknown failure.", 4079},
};

// Counted from the array itself, so an added row is included without a number to update here. With
// the rows above it is 141, which makes 140 the last valid index.
constexpr uint32_t kRowCount = static_cast<uint32_t>(std::size(kErrorTable));
// Taken from the enumeration rather than from the table, so that the check below compares two
// independent sources. The lookups use this row as their answer for anything they do not find.
constexpr uint32_t kUnknownRow = static_cast<uint32_t>(ErrorIndex::kUnknownFailure);
// Breaks the build when the table and ErrorIndex grow apart. A row added without its enumerator
// makes kRowCount 142 while kUnknownRow stays 140, and 140 is not 141. It compares only the
// length: two rows swapped, or a row and its enumerator added at different places, still compile,
// and the indexes would then name the wrong errors. Check the order by hand when adding one.
static_assert(kUnknownRow == kRowCount - 1, "the unknown-failure row closes the table");

}  // namespace

// Takes any number, so a caller need not check the range first. Index 2 gives 0x10000001; index
// 140 gives 0xFFFFFFFF from the closing row, and so does 141 or anything above it.
uint32_t GetErrorCode(uint32_t index) {
  // One comparison is enough because index is unsigned: a -1 converted by a caller arrives as
  // 4294967295 and ends at the closing row as well. The choice is made before the table is
  // indexed, so no read goes past its end.
  return kErrorTable[index < kRowCount ? index : kUnknownRow].code;
}

// The cast selects the uint32_t overload, so this does not call itself. An enumerator value
// outside the table gets the same treatment there as a plain number.
uint32_t GetErrorCode(ErrorIndex index) { return GetErrorCode(static_cast<uint32_t>(index)); }

// Goes from code to text, where GetErrorCode goes from index to code; an index passed here by
// mistake would usually find no row. The result is never null and points to a string literal, so
// it stays valid for as long as the module is loaded and must not be freed. Some texts hold the
// single byte 0xB4, which is not valid UTF-8 on its own: convert the text from its code page
// before showing it as UTF-8.
const char* MessageOf(uint32_t code) {
  // Searched from the front because the rows follow the error index, not the code: 0x50800002
  // stands before 0x50600003, for instance, so a binary search would miss rows. Sorting the table
  // to allow one would change what each index means. Were two rows ever to share a code, the
  // earlier one would supply the text.
  for (const ErrorRow& row : kErrorTable) {
    // The whole 32-bit code has to match; there is no fallback to a related code. The text does
    // not lead back to a single code, since 0x2020000A and 0x2020000B carry the same message.
    if (row.code == code) return row.message;
  }
  // Codes within a gap end here: 0x20000003 has no row between 0x20000002 and 0x20000004, so it
  // gives "Unknown failure." The code 0xFFFFFFFF gets the same text, but from its own row inside
  // the loop.
  return kErrorTable[kUnknownRow].message;
}

// Gives direct read access to the rows, for callers that want to walk them all or need a row's
// third value, which the two lookups do not return. The table is constant and lives as long as the
// module, so the pointer can be kept but not written through or freed. A row's position is its
// error index, so a caller that reorders or filters the rows has to remember the position itself.
const ErrorRow* ErrorTable(uint32_t* rowCount) {
  // A null rowCount is allowed for a caller that only wants the pointer. Otherwise the count, 141
  // here, is the bound for a loop from 0 to 140, and it includes the closing unknown-failure row.
  if (rowCount != nullptr) *rowCount = kRowCount;
  // The third value is the index plus one up to index 139, which holds 140; the closing row breaks
  // the pattern with 4079 at index 140. Read it from the row instead of computing it from the
  // position.
  return kErrorTable;
}

}  // namespace tavonet::http
