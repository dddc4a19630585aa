// SPDX-License-Identifier: GPL-2.0-or-later
// The plug-in's result codes in words, for the one failure line a person reads (the numbers
// stay in --json and in the hot folder's receipts).
#ifndef TAVONET_TOOLS_TAVONET_RESULT_WORDS_H
#define TAVONET_TOOLS_TAVONET_RESULT_WORDS_H

#include <string>

namespace tavonet::tool {

std::string OpenResultWords(int result);      // OpenServer results
std::string LoginResultWords(int result);     // RemoteServer::Login results
std::string PropertyResultWords(int result);  // ServerProperties results
std::string SinkStateWords(int state);        // DataSink::GetState / EndData
std::string LabelResultWords(int result);     // LabelSink::CheckLabelReply

// A job status value with its meaning ("3 (done)"); values the tool does not know are shown
// as the number alone.
std::string JobStatusWords(int status);
// Whether a job status value means the job has ended, and whether it ended as failed.
bool JobStatusIsFinal(int status);
bool JobStatusIsFailure(int status);

}  // namespace tavonet::tool

#endif  // TAVONET_TOOLS_TAVONET_RESULT_WORDS_H
