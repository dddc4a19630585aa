// SPDX-License-Identifier: MIT
// The replies of a burn server that grants everything, scripted on a ScriptedHttpPeer; for
// tests of the library and of the tool alike (it uses none of the library).
#ifndef TAVONET_TESTS_SUPPORT_BURN_SCRIPT_H
#define TAVONET_TESTS_SUPPORT_BURN_SCRIPT_H

#include <string>

#include "scripted_http_peer.h"

namespace tavonet::testing {

constexpr const char kUserResourceMatch[] = "user.html";
constexpr const char kStatusResourceMatch[] = "dyn_serverstatus_serverstatus.html";
constexpr const char kProtocolResourceMatch[] = "dyn_server_protocol_version.html";
constexpr const char kJobResourceMatch[] = "job.html";
constexpr const char kImageMatch[] = "image/";
constexpr const char kLabelMatch[] = "label/";

inline PeerReply Ok(const std::string& headers, const std::string& body = std::string()) {
  return PeerReply::Http("200 OK", headers, body);
}

// Login grants burn right 0; status, protocol version 1, image job 17, label added, job status 3.
inline void ScriptGoodServer(ScriptedHttpPeer& peer) {
  peer.On(kUserResourceMatch, Ok("tn_ext_burn_right: 0\r\ntn_ext_srv_version: v1.2.30.400\r\n"));
  peer.On(kStatusResourceMatch,
          Ok("tn_ext_burn_right: 0\r\ntn_ext_server_status: 2048\r\n"
             "tn_ext_srv_location: Room 4\r\n"));
  peer.On(kProtocolResourceMatch, Ok("", "ProtocolVersion=1\r\n"));
  peer.On(kJobResourceMatch, Ok("tn_ext_job_status: 3\r\n"));
  peer.On(kImageMatch, Ok("tn_ext_job_id: 17\r\n"));
  peer.On(kLabelMatch, Ok("tn_ext_label_reply: LABEL_ADDED\r\n"));
}

}  // namespace tavonet::testing

#endif  // TAVONET_TESTS_SUPPORT_BURN_SCRIPT_H
