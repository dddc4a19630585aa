// SPDX-License-Identifier: MIT
// PluginDriver: uploads through libTavoNET.so exactly as a host does (dlopen, the exported
// root object, OpenServer with the host's own descriptor, Login, the image sink).
#ifndef TAVONET_BENCH_PLUGIN_DRIVER_H
#define TAVONET_BENCH_PLUGIN_DRIVER_H

#include <string>

#include "driver.h"
#include "tavonet/tavonet.h"

namespace tavonet::bench {

class PluginDriver final : public Driver {
 public:
  PluginDriver() = default;
  ~PluginDriver() override;  // deletes the server and the root object, then unloads
  PluginDriver(const PluginDriver&) = delete;
  PluginDriver& operator=(const PluginDriver&) = delete;

  // Loads the plug-in at path, creates the root object (its discovery broadcasts at once:
  // run inside a private network namespace), opens 127.0.0.1:port, logs in and sets one
  // copy. False with *error set when a step fails.
  bool Open(const std::string& path, int port, std::string* error);

  const char* name() const override { return "TavoNET"; }
  // Sets the approximate size, CreateDataSink(image), WriteData of each piece, EndData
  // (endSeconds is the EndData call), deletes the sink. Ok when EndData gives kSinkOpen.
  UploadResult Upload(uint64_t size, size_t piece, const char* data) override;
  // GetInt of RO_INT_DOESPRINTLABEL, which sends the server status request on a fresh
  // connection; ok on kPropertyDone.
  bool QueryStatus() override;

 private:
  void* handle_ = nullptr;
  ClientInterface* client_ = nullptr;
  RemoteServer* server_ = nullptr;
};

}  // namespace tavonet::bench

#endif  // TAVONET_BENCH_PLUGIN_DRIVER_H
