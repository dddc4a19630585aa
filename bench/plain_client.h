// SPDX-License-Identifier: MIT
/* The plain C chunked client: the anchor of the throughput table. A blocking socket with the
   plug-in's send buffer (327680 bytes), the PUT head and every chunk as three send() calls
   (size line, data, CRLF) under TCP_CORK, so the kernel cuts the stream into full segments. */
#ifndef TAVONET_BENCH_PLAIN_CLIENT_H
#define TAVONET_BENCH_PLAIN_CLIENT_H

#include <stddef.h>
#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

/* Uploads size bytes in pieces of piece bytes (the last may be shorter), each taken from data,
   to 127.0.0.1:port as one chunked PUT, and reads the reply head. *endSeconds: from the end of
   the last piece to the reply. 0 when the reply is a 200; else -1 with errno or a short reason
   in error (errorSize bytes). */
int plain_upload(int port, uint64_t size, size_t piece, const char* data, double* endSeconds,
                 char* error, size_t errorSize);

/* One GET of the status resource on a fresh connection; 0 when the reply is a 200. */
int plain_query_status(int port);

#ifdef __cplusplus
}
#endif

#endif
