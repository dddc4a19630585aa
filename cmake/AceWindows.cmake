# SPDX-License-Identifier: MIT
# ACE for the Windows cross build: the static i686-w64-mingw32 ACE that scripts/windows-setup
# builds into its cache, as the INTERFACE target tavonet_ace (include dirs, defines, libraries).
set(TAVONET_ACE_VERSION 7.0.8)
if(NOT DEFINED TAVONET_WIN_CACHE)
  if(DEFINED ENV{XDG_CACHE_HOME} AND NOT "$ENV{XDG_CACHE_HOME}" STREQUAL "")
    set(TAVONET_WIN_CACHE "$ENV{XDG_CACHE_HOME}/tavonet")
  else()
    set(TAVONET_WIN_CACHE "$ENV{HOME}/.cache/tavonet")
  endif()
endif()
set(TAVONET_ACE_ROOT "${TAVONET_WIN_CACHE}/ace-mingw32-${TAVONET_ACE_VERSION}"
    CACHE PATH "ACE_ROOT of the static ACE built for Windows")

if(NOT EXISTS "${TAVONET_ACE_ROOT}/.complete" OR NOT EXISTS "${TAVONET_ACE_ROOT}/ace/libACE.a")
  message(FATAL_ERROR "No Windows ACE in ${TAVONET_ACE_ROOT}; run scripts/windows-setup first")
endif()

add_library(tavonet_ace INTERFACE)
target_include_directories(tavonet_ace SYSTEM INTERFACE "${TAVONET_ACE_ROOT}")
target_compile_definitions(tavonet_ace INTERFACE ACE_AS_STATIC_LIBS)
# ACE was built with -mthreads (thread-safe exception handling); its users match.
target_compile_options(tavonet_ace INTERFACE -mthreads)
target_link_options(tavonet_ace INTERFACE -mthreads)
target_link_libraries(tavonet_ace INTERFACE
  "${TAVONET_ACE_ROOT}/ace/libACE.a" ws2_32 mswsock iphlpapi wsock32 netapi32)
