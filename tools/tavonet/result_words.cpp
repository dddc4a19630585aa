// Words for the plug-in's result codes.
#include "result_words.h"

#include "hotfolder/job_status.h"

#include <tavonet/tavonet.h>

namespace tavonet::tool {
namespace {

std::string WithCode(const char* words, int code) {
  return std::string(words) + " (result " + std::to_string(code) + ")";
}

}  // namespace

std::string OpenResultWords(int result) {
  switch (result) {
    case kOpenDone: return WithCode("opened", result);
    case kOpenBadDescriptor: return WithCode("the server address is missing or too short", result);
    case kOpenUnreachable: return WithCode("the server is down or unreachable", result);
    case kOpenNoProtocol:
      return WithCode("no usable protocol version came back (the server may be down, unreachable, "
                      "not a burn server, or not ready)",
                      result);
    case kOpenOutPointerInUse: return WithCode("the server object was already in use", result);
    case kOpenNewerProtocol:
      return WithCode("the server speaks a newer protocol than this plug-in", result);
    default: return WithCode("unexpected open result", result);
  }
}

std::string LoginResultWords(int result) {
  switch (result) {
    case kLoginDone: return WithCode("logged in", result);
    case kLoginFailed:
      return WithCode("the server refused the user name or password, or could not be reached",
                      result);
    case kLoginNullArgument: return WithCode("no user name or password was given", result);
    case kLoginAlready: return WithCode("already logged in", result);
    case kLoginBurnRight1: return WithCode("the user may not burn on this server (burn right 1)", result);
    case kLoginBurnRight4: return WithCode("the user may not burn now (burn right 4)", result);
    default: return WithCode("unexpected login result", result);
  }
}

std::string PropertyResultWords(int result) {
  switch (result) {
    case kPropertyDone: return WithCode("done", result);
    case kPropertyNeedsLogin: return WithCode("needs a login", result);
    case kPropertyWriteOnly: return WithCode("the property can only be written", result);
    case kPropertyReadOnly: return WithCode("the property can only be read", result);
    case kPropertyUnknown: return WithCode("no such property", result);
    case kPropertyNotReported: return WithCode("the server did not report it", result);
    case kPropertyOutOfRange: return WithCode("the value is out of range", result);
    case kPropertyWrongType: return WithCode("the property has another type", result);
    case kPropertyRejected: return WithCode("the value was rejected", result);
    default: return WithCode("unexpected property result", result);
  }
}

std::string SinkStateWords(int state) {
  switch (state) {
    case kSinkOpen: return WithCode("done", state);
    case kSinkConnectFailed: return WithCode("the connection or the request failed", state);
    case kSinkUploadFailed: return WithCode("the upload or its end failed", state);
    case kSinkMissingInput: return WithCode("copies, job id or data were missing", state);
    case kSinkNeverConnected: return WithCode("the upload never connected", state);
    case kSinkSendFailed: return WithCode("sending to the server failed", state);
    default: return WithCode("unexpected upload state", state);
  }
}

std::string LabelResultWords(int result) {
  switch (result) {
    case kLabelAdded: return "the label was added";
    case kLabelWrongId: return "the server does not know the job the label was sent for (WRONG_LABEL_ID)";
    case kLabelUnauthorized: return "the server refused the label upload as unauthorised (401)";
    case kLabelNoReply: return "the server sent no label reply";
    case kLabelOtherReply: return "the server sent an unexpected reply to the label";
    default: return "the server refused the label (server status " + std::to_string(result) + ")";
  }
}

// Job status values: the hot folder's table, the one the tool reads them by.
std::string JobStatusWords(int status) { return hotfolder::JobStatusText(status); }
bool JobStatusIsFinal(int status) { return hotfolder::JobStatusEnds(status); }
bool JobStatusIsFailure(int status) { return hotfolder::JobStatusFailed(status); }

}  // namespace tavonet::tool
