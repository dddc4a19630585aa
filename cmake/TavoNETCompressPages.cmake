# SPDX-License-Identifier: MIT
# Run at build time (cmake -P), after tavonet-manual: compresses each manual page that PAGES
# names (one file name a line, beside it) with GZIP -9n, which leaves no name or time in the
# file, so that a build makes the same bytes every time.
cmake_path(GET PAGES PARENT_PATH dir)
file(STRINGS "${PAGES}" pages)
foreach(page IN LISTS pages)
  execute_process(COMMAND "${GZIP}" -9nf "${dir}/${page}" RESULT_VARIABLE failed)
  if(failed)
    message(FATAL_ERROR "${GZIP} -9nf ${dir}/${page} failed")
  endif()
endforeach()
