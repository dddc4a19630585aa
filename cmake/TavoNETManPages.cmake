# Manual pages of the tools, made at build time by help2man from each tool's own --help, so that
# `man tavonet` says what `tavonet --help` says. Without help2man (and with TAVONET_MANPAGES off)
# no pages are made.
find_program(TAVONET_HELP2MAN help2man)
find_program(TAVONET_GZIP gzip)
# Off by default where the tools cannot run plainly at build time (cross builds, sanitizers).
if(TAVONET_HELP2MAN AND TAVONET_GZIP AND NOT CMAKE_CROSSCOMPILING AND NOT TAVONET_SANITIZE
   AND NOT TAVONET_TSAN)
  set(tavonet_manpages_default ON)
else()
  set(tavonet_manpages_default OFF)
endif()
option(TAVONET_MANPAGES "Make and install the tools' manual pages with help2man" ${tavonet_manpages_default})
if(TAVONET_MANPAGES AND NOT (TAVONET_HELP2MAN AND TAVONET_GZIP))
  message(FATAL_ERROR "TAVONET_MANPAGES needs help2man and gzip (apt-get install help2man)")
endif()

# tavonet_add_manpage(TARGET SUMMARY): man1/TARGET.1.gz from `TARGET --help`, installed with
# the tools.
function(tavonet_add_manpage target summary)
  set(page ${PROJECT_BINARY_DIR}/man/${target}.1)
  # The page includes a SEE ALSO naming the other tool and the subcommands' own --help.
  set(include ${PROJECT_BINARY_DIR}/man/${target}.h2m)
  file(WRITE ${include} "[SEE ALSO]\n${ARGN}\n")
  add_custom_command(
    OUTPUT ${page}.gz
    COMMAND ${CMAKE_COMMAND} -E make_directory ${PROJECT_BINARY_DIR}/man
    # --help only prints; it creates no client, so it sends nothing.
    COMMAND ${TAVONET_HELP2MAN} --no-info --no-discard-stderr --section=1
            --version-string=${PROJECT_VERSION} --name=${summary} --include=${include}
            --output=${page} $<TARGET_FILE:${target}>
    COMMAND ${TAVONET_GZIP} -9nf ${page}
    DEPENDS ${target} ${include}
    COMMENT "Manual page ${target}(1) from ${target} --help"
    VERBATIM)
  add_custom_target(${target}-manpage ALL DEPENDS ${page}.gz)
  install(FILES ${page}.gz DESTINATION ${CMAKE_INSTALL_MANDIR}/man1 COMPONENT tools)
endfunction()

if(TAVONET_MANPAGES AND TARGET tavonet)
  tavonet_add_manpage(tavonet "discover burn servers and burn disc images through the TavoNET plug-in"
    ".BR tavonet-sim (1).\nEach subcommand describes itself: \\fBtavonet\\fR \\fISUBCOMMAND\\fR \\fB\\-\\-help\\fR.")
endif()
if(TAVONET_MANPAGES AND TARGET tavonet-sim)
  tavonet_add_manpage(tavonet-sim "a reference burn server for the TavoNET client library"
    ".BR tavonet (1).")
endif()
