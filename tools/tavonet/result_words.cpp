// SPDX-License-Identifier: GPL-2.0-or-later
// Words for the plug-in's result codes.
#include "result_words.h"

#include "hotfolder/job_status.h"

#include <tavonet/tavonet.h>

namespace tavonet::tool {

// Turns the numeric results of opening, login, properties, uploads and labels into short English
// phrases, with a switch for each kind. The phrases have no capital or full stop, so they can
// follow a prefix in a message. Codes without a case still yield text that carries the number. Job
// statuses are not listed here but passed on to the hot folder's functions.
std::string OpenResultWords(int result) {
  switch (result) {
    case kOpenDone: return "opened";
    case kOpenBadDescriptor: return "the server address is missing or too short";
    case kOpenUnreachable: return "the server is down or unreachable";
    case kOpenNoProtocol:
      return "no usable protocol version came back (the server may be down, unreachable, "
             "not a burn server, or not ready)";
    case kOpenOutPointerInUse: return "the server object was already in use";
    case kOpenNewerProtocol: return "the server speaks a newer protocol than this plug-in";
    default: return "unexpected open result " + std::to_string(result);
  }
}

// Codes are specific to one operation, so a login result must not be passed to the other functions
// here, which would read the same number by their own constants.
std::string LoginResultWords(int result) {
  switch (result) {
    case kLoginDone: return "logged in";
    case kLoginFailed:
      // One code covers both a refusal and an unreachable server, so the phrase names both and a
      // caller cannot tell them apart from it.
      return "the server refused the user name or password, or could not be reached";
    case kLoginNullArgument: return "no user name or password was given";
    case kLoginAlready: return "already logged in";
    case kLoginBurnRight1: return "the user may not burn on this server (burn right 1)";
    case kLoginBurnRight4: return "the user may not burn now (burn right 4)";
    default: return "unexpected login result " + std::to_string(result);
  }
}

// The phrases do not name the property; a caller that wants it in the message must add it.
std::string PropertyResultWords(int result) {
  switch (result) {
    case kPropertyDone: return "done";
    case kPropertyNeedsLogin: return "needs a login";
    case kPropertyWriteOnly: return "the property can only be written";
    case kPropertyReadOnly: return "the property can only be read";
    case kPropertyUnknown: return "no such property";
    case kPropertyNotReported: return "the server did not report it";
    case kPropertyOutOfRange: return "the value is out of range";
    case kPropertyWrongType: return "the property has another type";
    case kPropertyRejected: return "the value was rejected";
    default: return "unexpected property result " + std::to_string(result);
  }
}

std::string SinkStateWords(int state) {
  switch (state) {
    case kSinkOpen: return "done";
    case kSinkConnectFailed: return "the connection or the request failed";
    case kSinkUploadFailed: return "the upload or its end failed";
    case kSinkMissingInput: return "copies, job id or data were missing";
    case kSinkNeverConnected: return "the upload never connected";
    case kSinkSendFailed: return "sending to the server failed";
    // The number is kept in the text so that a state without a case can still be identified from a
    // message.
    default: return "unexpected upload state " + std::to_string(state);
  }
}

std::string LabelResultWords(int result) {
  switch (result) {
    case kLabelAdded: return "the label was added";
    case kLabelWrongId: return "the server does not know the job the label was sent for (WRONG_LABEL_ID)";
    case kLabelUnauthorized: return "the server refused the label upload as unauthorised (401)";
    case kLabelNoReply: return "the server sent no label reply";
    case kLabelOtherReply: return "the server sent an unexpected reply to the label";
    // Unlike the other defaults, this one is an expected case: a result without a name is
    // presented as the server's own status number.
    default: return "the server refused the label (server status " + std::to_string(result) + ")";
  }
}

// Job status values: the hot folder's table, the one the tool reads them by.
std::string JobStatusWords(int status) { return hotfolder::JobStatusText(status); }
// Whether a job has ended and whether it failed are separate questions, both answered by the
// source that supplies the words, so text and decisions stay in step.
bool JobStatusIsFinal(int status) { return hotfolder::JobStatusEnds(status); }
bool JobStatusIsFailure(int status) { return hotfolder::JobStatusFailed(status); }

}  // namespace tavonet::tool
