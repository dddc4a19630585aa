// SPDX-License-Identifier: MIT
// The PUT head a data sink must send, built independently of the library: RFC 2617 3.2.2
// Digest with OpenSSL's MD5, and the header order of the request writer.
#ifndef TAVONET_TESTS_JOB_UPLOAD_ORACLE_H
#define TAVONET_TESTS_JOB_UPLOAD_ORACLE_H

#include <string>

#include "digest_parameter.h"
#include "openssl_hex.h"

namespace tavonet::testing {

struct PutHeadParts {
  int port;
  std::string target;       // as on the request line (no leading "/")
  std::string contentType;
  std::string extra;        // the "tn_ext_" lines, each ended by CRLF
  std::string user;
  std::string password;
  std::string nc;           // 8 hex digits
  int copies;
  std::string host;         // the server's name: Host, the realm and HA1's realm host
};

// The whole head; nonce, cnonce and opaque are taken from the recorded head.
inline std::string ExpectedPutHead(const PutHeadParts& p, const std::string& recorded) {
  const std::string nonce = DigestParameter(recorded, "nonce");
  const std::string cnonce = DigestParameter(recorded, "cnonce");
  const std::string opaque = DigestParameter(recorded, "opaque");
  const std::string uri = "/" + p.target;
  const std::string ha1 = OpensslMd5Hex(p.user + ":TavoNETUser@" + p.host + ":" + p.password);
  const std::string ha2 = OpensslMd5Hex("PUT:" + uri);
  const std::string response =
      OpensslMd5Hex(ha1 + ":" + nonce + ":" + p.nc + ":" + cnonce + ":auth:" + ha2);
  return "PUT " + p.target + " HTTP/1.1\r\n" + "user-agent: TavoNetClient\r\n" +
         "Host: " + p.host + ":" + std::to_string(p.port) + "\r\n" + "accept: */*\r\n" +
         "content-type: " + p.contentType + "\r\n" + p.extra +
         "transfer-encoding: chunked\r\n" + "Authorization: Digest username=\"" + p.user +
         "\",realm=\"TavoNETUser@" + p.host + "\",nonce=\"" + nonce + "\",uri=\"" + uri +
         "\",qop=\"auth\",nc=" + p.nc + ",cnonce=\"" + cnonce + "\",response=\"" + response +
         "\", opaque=\"" + opaque + "\"\r\n" + "Copies: " + std::to_string(p.copies) +
         "\r\n\r\n";
}

}  // namespace tavonet::testing

#endif  // TAVONET_TESTS_JOB_UPLOAD_ORACLE_H
