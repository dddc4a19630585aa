# SPDX-License-Identifier: MIT
# tavonet_add_rung(NAME SOURCES file... BELOW target...)
#
# One folder of src/ as the static library tavonet_NAME. Its include path holds only that folder,
# seen as "NAME/..." through a link in the build tree, so a file can include a rung's headers only
# when its target links that rung: a rung sees itself and the rungs it names BELOW, nothing above.
function(tavonet_add_rung name)
  cmake_parse_arguments(RUNG "" "" "SOURCES;BELOW" ${ARGN})
  set(target tavonet_${name})
  add_library(${target} STATIC ${RUNG_SOURCES})
  set(view ${PROJECT_BINARY_DIR}/rungs/${name})
  file(MAKE_DIRECTORY ${view})
  file(CREATE_LINK ${CMAKE_CURRENT_SOURCE_DIR} ${view}/${name} SYMBOLIC)
  target_include_directories(${target} PUBLIC ${view})
  target_link_libraries(${target} PUBLIC ${RUNG_BELOW})
endfunction()
