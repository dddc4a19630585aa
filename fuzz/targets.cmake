# SPDX-License-Identifier: MIT
# The fuzz targets, each a fuzz/<name>.cpp with the internal libraries it links. Included by
# fuzz/CMakeLists.txt (libFuzzer builds) and tests/hardening (corpus replay under ctest).
set(TAVONET_FUZZ_TARGETS
  url
  header_block
  reply_parser
  chunked_body
  challenge
  discovery_reply
  discovery_entry
  sink_types
  version
  server_status
)
set(TAVONET_FUZZ_LIBS_url tavonet_http)
set(TAVONET_FUZZ_LIBS_header_block tavonet_protocol)
set(TAVONET_FUZZ_LIBS_reply_parser tavonet_http)
set(TAVONET_FUZZ_LIBS_challenge tavonet_http)
set(TAVONET_FUZZ_LIBS_chunked_body tavonet_http)
set(TAVONET_FUZZ_LIBS_discovery_reply tavonet_discovery)
set(TAVONET_FUZZ_LIBS_discovery_entry tavonet_discovery)
set(TAVONET_FUZZ_LIBS_sink_types tavonet_server)
set(TAVONET_FUZZ_LIBS_version tavonet_server)
set(TAVONET_FUZZ_LIBS_server_status tavonet_server)

# Sets ${out} to the targets whose source and libraries exist in this build.
function(tavonet_fuzz_available out)
  set(found "")
  foreach(name IN LISTS TAVONET_FUZZ_TARGETS)
    if(NOT EXISTS "${PROJECT_SOURCE_DIR}/fuzz/${name}.cpp")
      continue()
    endif()
    set(usable OFF)
    foreach(lib IN LISTS TAVONET_FUZZ_LIBS_${name})
      if(TARGET ${lib})
        set(usable ON)
      endif()
    endforeach()
    if(usable)
      list(APPEND found ${name})
    endif()
  endforeach()
  set(${out} ${found} PARENT_SCOPE)
endfunction()

# Links ${target} with the existing libraries of fuzz target ${name}.
function(tavonet_fuzz_link target name)
  foreach(lib IN LISTS TAVONET_FUZZ_LIBS_${name})
    if(TARGET ${lib})
      target_link_libraries(${target} PRIVATE ${lib})
    endif()
  endforeach()
  target_include_directories(${target} PRIVATE ${PROJECT_SOURCE_DIR}/include)
endfunction()
