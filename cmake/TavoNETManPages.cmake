# SPDX-License-Identifier: MIT
# Manual pages and shell completion of the tools.
#
# tavonet: tavonet(1) and one page per command, tavonet-burn(1) and so on, with the bash
# completion script, all written at build time by tavonet-manual from the tool's own
# command-line definition, the one --help shows: they cannot drift apart. tavonet-sim: its
# page made by help2man from its --help, when help2man is there.
#
# Pages are made where the tools run at build time (not in cross or sanitizer builds, unless
# TAVONET_MAN_PAGES says so); configure says what is left out and why.
find_program(TAVONET_HELP2MAN help2man)
find_program(TAVONET_GZIP gzip)
if(TAVONET_GZIP AND NOT CMAKE_CROSSCOMPILING AND NOT TAVONET_SANITIZE AND NOT TAVONET_TSAN)
  set(tavonet_manpages_default ON)
else()
  set(tavonet_manpages_default OFF)
endif()
option(TAVONET_MAN_PAGES "Make and install the tools' manual pages and bash completion"
       ${tavonet_manpages_default})
if(TAVONET_MAN_PAGES AND NOT TAVONET_GZIP)
  message(FATAL_ERROR "TAVONET_MAN_PAGES needs gzip")
endif()
if(NOT TAVONET_MAN_PAGES)
  message(STATUS "Manual pages and bash completion: not made (TAVONET_MAN_PAGES is off)")
  return()
endif()

set(tavonet_man_dir ${PROJECT_BINARY_DIR}/man)
# Where bash-completion looks for a command's completion (its completionsdir under the prefix).
set(TAVONET_BASH_COMPLETION_DIR ${CMAKE_INSTALL_DATADIR}/bash-completion/completions
    CACHE STRING "Install folder of the bash completion script, under the prefix")

if(TARGET tavonet-manual)
  # tavonet-manual writes a page per row of the command table and the list of what it wrote,
  # tavonet.pages; the pages are compressed and installed by that list, so that no command is
  # named here.
  set(pages_list ${tavonet_man_dir}/tavonet.pages)
  set(completion ${tavonet_man_dir}/tavonet.bash-completion)
  add_custom_command(
    OUTPUT ${pages_list} ${completion}
    COMMAND ${CMAKE_COMMAND} -E make_directory ${tavonet_man_dir}
    COMMAND $<TARGET_FILE:tavonet-manual> ${tavonet_man_dir}
    COMMAND ${CMAKE_COMMAND} -DPAGES=${pages_list} -DGZIP=${TAVONET_GZIP}
            -P ${CMAKE_CURRENT_LIST_DIR}/TavoNETCompressPages.cmake
    DEPENDS tavonet-manual ${CMAKE_CURRENT_LIST_DIR}/TavoNETCompressPages.cmake
    COMMENT "Manual pages of tavonet and its commands, and its bash completion"
    VERBATIM)
  add_custom_target(tavonet-manpages ALL DEPENDS ${pages_list} ${completion})
  install(CODE "
    file(STRINGS \"${pages_list}\" tavonet_pages)
    list(TRANSFORM tavonet_pages PREPEND \"${tavonet_man_dir}/\")
    list(TRANSFORM tavonet_pages APPEND .gz)
    file(INSTALL DESTINATION \"\${CMAKE_INSTALL_PREFIX}/${CMAKE_INSTALL_MANDIR}/man1\" TYPE FILE
         FILES \${tavonet_pages})"
    COMPONENT tools)
  install(FILES ${completion} DESTINATION ${TAVONET_BASH_COMPLETION_DIR}
          RENAME tavonet COMPONENT tools)
endif()

if(TARGET tavonet-sim)
  if(TAVONET_HELP2MAN)
    set(page ${tavonet_man_dir}/tavonet-sim.1)
    set(include ${tavonet_man_dir}/tavonet-sim.h2m)
    file(WRITE ${include} "[SEE ALSO]\n.BR tavonet (1).\n")
    add_custom_command(
      OUTPUT ${page}.gz
      COMMAND ${CMAKE_COMMAND} -E make_directory ${tavonet_man_dir}
      # --help and --version only print; nothing is opened or sent.
      COMMAND ${TAVONET_HELP2MAN} --no-info --no-discard-stderr --section=1
              "--name=a reference burn server for the TavoNET client library"
              --include=${include} --output=${page} $<TARGET_FILE:tavonet-sim>
      COMMAND ${TAVONET_GZIP} -9nf ${page}
      DEPENDS tavonet-sim ${include}
      COMMENT "Manual page tavonet-sim(1) from tavonet-sim --help"
      VERBATIM)
    add_custom_target(tavonet-sim-manpage ALL DEPENDS ${page}.gz)
    install(FILES ${page}.gz DESTINATION ${CMAKE_INSTALL_MANDIR}/man1 COMPONENT tools)
  else()
    message(STATUS "Manual page of tavonet-sim: not made, help2man is missing "
                   "(apt-get install help2man)")
  endif()
endif()
