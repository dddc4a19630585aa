// SPDX-License-Identifier: MIT
// The well-behaved burn server script: the replies a conforming server gives to each resource.
#include "benign_server.h"

#include <utility>

namespace tavonet::hardening {
namespace {

// Plays a conforming burn server, one request per call. AnswerAsBenign picks the reply from the
// request head: a PUT has its chunked body read first and, if a Stored is given, recorded there,
// while other requests are matched by text in the head. BenignServer wraps this as a HostilePeer
// script. Stored guards the last upload with a mutex, as peer threads write it and the test reads
// it.
std::string Reply(const std::string& headers, const std::string& body = "") {
  return "HTTP/1.1 200 OK\r\n" + headers + "\r\n" + body;
}

}  // namespace

Stored::Upload Stored::Snapshot() const {
  std::lock_guard<std::mutex> guard(lock_);
  return last_;
}

// Replaces the previous upload but keeps counting, incomplete ones included.
void Stored::Record(std::string body, uint64_t total, bool complete) {
  std::lock_guard<std::mutex> guard(lock_);
  last_.body = std::move(body);
  last_.total = total;
  last_.complete = complete;
  ++last_.uploads;
}

void AnswerAsBenign(PeerSocket& s, const std::string& head, Stored* stored) {
  if (head.compare(0, 4, "PUT ") == 0) {
    std::string body;
    uint64_t total = 0;
    const bool complete =
        s.ReadChunkedBody(&body, &total, 60.0, stored != nullptr ? stored->Keep() : 0);
    // Recorded before the reply goes out, so a client that has its reply finds the upload in
    // Snapshot.
    if (stored != nullptr) stored->Record(std::move(body), total, complete);
    // A body that broke off gets no reply.
    if (!complete) return;
    if (head.compare(0, 10, "PUT label/") == 0 || head.compare(0, 11, "PUT /label/") == 0) {
      s.Send(Reply("tn_ext_label_reply: LABEL_ADDED\r\ntn_ext_server_status: 0\r\n"));
    } else {
      s.Send(Reply("tn_ext_job_id: 42\r\ntn_ext_server_status: 0\r\n"));
    }
    return;
  }
  if (head.find("dyn_server_protocol_version") != std::string::npos) {
    s.Send(Reply("content-length: 19\r\n", "ProtocolVersion=1\r\n"));
  } else if (head.find(" files/") != std::string::npos) {
    s.Send(Reply("content-length: 20000\r\n", std::string(20000, 'd')));
  } else if (head.find("job.html") != std::string::npos) {
    s.Send(Reply("tn_ext_job_status: 1\r\ntn_ext_server_status: 0\r\n"));
  } else {
    // Flag bit 11: the server prints labels.
    s.Send(
        Reply("tn_ext_burn_right: 0\r\ntn_ext_server_status: 2048\r\n"
              "tn_ext_srv_version: v1.2.3.4\r\ntn_ext_recorder_speed: 16\r\n"
              "content-length: 0\r\n"));
  }
}

HostilePeer::Script BenignServer(std::shared_ptr<Stored> stored) {
  // The script holds its own shared_ptr, so the raw pointer stays valid while the script exists.
  return [stored](PeerSocket& s, int) { AnswerAsBenign(s, s.ReadHead(), stored.get()); };
}

}  // namespace tavonet::hardening
