// SPDX-License-Identifier: MIT
/* The seam between the two halves of the Microsoft-ABI host: main.c (built by mingw-w64 gcc: the
   command line, LoadLibrary, GetProcAddress, files) and host.cpp (built by clang in Microsoft's
   C++ ABI: everything that touches the DLL's objects). Plain C, cdecl on both sides. */
#ifndef TAVONET_TESTS_WINDOWS_MSVC_HOST_HOST_H
#define TAVONET_TESTS_WINDOWS_MSVC_HOST_HOST_H

#ifdef __cplusplus
extern "C" {
#endif

struct MsvcHostArgs {
  int port;             /* the simulator that takes the burn job (discovered and typed in) */
  int newerPort;        /* a simulator answering a protocol version above 1 */
  const char* user;
  const char* password;
  unsigned imageBytes;
  const char* outDir;   /* a Windows path ending in a backslash: the sent bytes go there */
};

/* The C side. */
void* MsvcHostResolve(const char* name);  /* an export of TavoNET.dll; null when missing */
void MsvcHostSleep(int milliseconds);
int MsvcHostWriteFile(const char* path, const void* data, unsigned size);  /* 0 when written */

/* The C++ side: runs the whole host; 0 when every check passed (a failed one ends the process
   with exit code 1 after printing it). */
int MsvcHostRun(const struct MsvcHostArgs* args);

#ifdef __cplusplus
}
#endif

#endif
