# SPDX-License-Identifier: MIT
# Cross build for 32-bit Windows with Debian's mingw-w64 i686 compilers (posix threads variant:
# std::thread and std::mutex exist). Programs built here run under wine as ctest's emulator.
#
#   cmake -S . -B build-win -G Ninja -DCMAKE_TOOLCHAIN_FILE=cmake/toolchain-mingw32.cmake
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR i686)

set(TAVONET_MINGW_TRIPLE i686-w64-mingw32)
set(CMAKE_C_COMPILER ${TAVONET_MINGW_TRIPLE}-gcc-posix)
set(CMAKE_CXX_COMPILER ${TAVONET_MINGW_TRIPLE}-g++-posix)
set(CMAKE_RC_COMPILER ${TAVONET_MINGW_TRIPLE}-windres)
set(CMAKE_AR ${TAVONET_MINGW_TRIPLE}-ar CACHE FILEPATH "")
set(CMAKE_RANLIB ${TAVONET_MINGW_TRIPLE}-ranlib CACHE FILEPATH "")

# Where windows-setup keeps the cross-built ACE and GoogleTest.
if(NOT DEFINED TAVONET_WIN_CACHE)
  if(DEFINED ENV{TAVONET_WIN_CACHE})
    set(TAVONET_WIN_CACHE "$ENV{TAVONET_WIN_CACHE}")
  elseif(DEFINED ENV{XDG_CACHE_HOME} AND NOT "$ENV{XDG_CACHE_HOME}" STREQUAL "")
    set(TAVONET_WIN_CACHE "$ENV{XDG_CACHE_HOME}/tavonet")
  else()
    set(TAVONET_WIN_CACHE "$ENV{HOME}/.cache/tavonet")
  endif()
endif()
set(TAVONET_WIN_CACHE "${TAVONET_WIN_CACHE}" CACHE PATH "Cache of the cross-built ACE and GoogleTest")
file(GLOB _tavonet_cached_dirs "${TAVONET_WIN_CACHE}/gtest-mingw32-*"
     "${TAVONET_WIN_CACHE}/openssl-mingw32-*" "${TAVONET_WIN_CACHE}/json-mingw32-*")

set(CMAKE_FIND_ROOT_PATH /usr/${TAVONET_MINGW_TRIPLE} ${_tavonet_cached_dirs})
# The cached libcrypto is static; FindOpenSSL then adds ws2_32 and crypt32.
set(OPENSSL_USE_STATIC_LIBS TRUE)
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)

# ctest runs the test programs (and gtest_discover_tests lists their cases) through wine.
find_program(TAVONET_WINE wine)
if(TAVONET_WINE)
  set(CMAKE_CROSSCOMPILING_EMULATOR ${TAVONET_WINE})
endif()

# One self-contained file per program: no libgcc, libstdc++ or winpthread DLL beside it.
set(CMAKE_EXE_LINKER_FLAGS_INIT "-static -static-libgcc -static-libstdc++")
set(CMAKE_SHARED_LINKER_FLAGS_INIT "-static -static-libgcc -static-libstdc++")
set(CMAKE_MODULE_LINKER_FLAGS_INIT "-static -static-libgcc -static-libstdc++")
