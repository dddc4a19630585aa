// SPDX-License-Identifier: GPL-2.0-or-later
// The script of the fake plug-in (fake_plugin.cpp): what each operation of its one remote server
// answers, in order, so that a test can drive the tool's code that reads the public interface
// with every result code, sink state and client error a real plug-in can give.
#ifndef TAVONET_TESTS_TOOLS_FAKE_PLUGIN_H
#define TAVONET_TESTS_TOOLS_FAKE_PLUGIN_H

#include <cstdint>
#include <deque>
#include <string>

namespace tavonet::testing {

// A result with the client error code GetLastError gives after it.
struct FakeResult {
  int value;
  uint32_t error;
};

struct FakePluginScript {
  int openResult = 1;                    // OpenServer (kOpenDone)
  std::deque<FakeResult> logins;         // Login; empty: kLoginDone, 0
  std::deque<FakeResult> writes;         // image WriteData: -1 fails (value < 0), else sent all
  std::deque<FakeResult> imageEnds;      // image EndData: the sink state; empty: kSinkOpen
  std::deque<FakeResult> queries;        // QueryJobStatus; empty: 4, 0
  struct Get {
    bool ok;
    uint32_t error;
    std::string body;
  };
  std::deque<Get> gets;                  // SendGet; empty: fails with 0x10100001
  int labelReply = 0;                    // CheckLabelReply (kLabelAdded)
  int printsLabel = 1;                   // RO_INT_DOESPRINTLABEL
  int nextJobId = 7;
  // What reached it.
  int loginCount = 0;
  int imagesEnded = 0;
  int labelsEnded = 0;
  std::string lastLabelJob;              // the job id the last label sink was for
};

// Resolved with dlsym from the loaded fake ("FakePlugin_Script").
using FakePluginScriptProc = FakePluginScript* (*)();

}  // namespace tavonet::testing

#endif  // TAVONET_TESTS_TOOLS_FAKE_PLUGIN_H
