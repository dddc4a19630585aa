// SPDX-License-Identifier: MIT
/* The C half of the Microsoft-ABI host, built by mingw-w64 gcc: reads the command line, loads
   TavoNET.dll by path and hands over to host.cpp.

     msvc_host.exe DLL_PATH PORT NEWER_PORT USER PASSWORD IMAGE_BYTES OUT_DIR

   Unix paths are taken as wine's drive Z:. Exit 0 when every check passed, 1 on a failed check
   (printed), 2 on bad arguments or a DLL that does not load. */
#include <windows.h>

#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include "host.h"

static HMODULE g_dll;

void* MsvcHostResolve(const char* name) { return (void*)GetProcAddress(g_dll, name); }

void MsvcHostSleep(int milliseconds) { Sleep((DWORD)milliseconds); }

int MsvcHostWriteFile(const char* path, const void* data, unsigned size) {
  FILE* out = fopen(path, "wb");
  if (out == NULL) return -1;
  int ok = fwrite(data, 1, size, out) == size;
  return fclose(out) == 0 && ok ? 0 : -1;
}

/* A Unix path as wine sees it, into buffer; a trailing backslash when asked. */
static void WindowsPath(const char* path, int folder, char* buffer, size_t size) {
  snprintf(buffer, size, "%s%s%s", path[0] == '/' ? "Z:" : "", path, folder ? "/" : "");
  for (char* c = buffer; *c != '\0'; ++c) {
    if (*c == '/') *c = '\\';
  }
}

int main(int argc, char** argv) {
  if (argc != 8) {
    fprintf(stderr,
            "usage: msvc_host DLL_PATH PORT NEWER_PORT USER PASSWORD IMAGE_BYTES OUT_DIR\n");
    return 2;
  }
  char dllPath[MAX_PATH], outDir[MAX_PATH];
  WindowsPath(argv[1], 0, dllPath, sizeof dllPath);
  WindowsPath(argv[7], 1, outDir, sizeof outDir);
  g_dll = LoadLibraryA(dllPath);
  if (g_dll == NULL) {
    fprintf(stderr, "msvc_host: LoadLibrary %s failed: %lu\n", dllPath, GetLastError());
    return 2;
  }
  struct MsvcHostArgs args = {atoi(argv[2]), atoi(argv[3]), argv[4], argv[5],
                              (unsigned)strtoul(argv[6], NULL, 10), outDir};
  int rc = MsvcHostRun(&args);
  FreeLibrary(g_dll);
  return rc;
}
