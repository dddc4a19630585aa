# SPDX-License-Identifier: MIT
# Run by cmake --install before anything is installed: records in RECORD which of the install's
# folders (FOLDERS, relative to the prefix, and the folders above them) do not exist yet, so that
# the uninstall target removes the folders this install made once they are empty, and never
# one that was there before. Folders an earlier install made, and that are still there, stay in
# the record.
set(made)
if(EXISTS "${RECORD}")
  file(STRINGS "${RECORD}" earlier)
  foreach(folder IN LISTS earlier)
    if(IS_DIRECTORY "$ENV{DESTDIR}${folder}")
      list(APPEND made "${folder}")
    endif()
  endforeach()
endif()
# A relative --prefix starts where cmake --install runs, as the files' paths do.
get_filename_component(prefix "${CMAKE_INSTALL_PREFIX}" ABSOLUTE)
foreach(folder IN LISTS FOLDERS)
  cmake_path(APPEND prefix "${folder}" OUTPUT_VARIABLE path)
  cmake_path(NORMAL_PATH path)
  string(REGEX REPLACE "(.)/$" "\\1" path "${path}")
  while(NOT IS_DIRECTORY "$ENV{DESTDIR}${path}")
    list(APPEND made "${path}")
    cmake_path(GET path PARENT_PATH parent)
    if(parent STREQUAL path)
      break()
    endif()
    set(path "${parent}")
  endwhile()
endforeach()
list(REMOVE_DUPLICATES made)
list(JOIN made "\n" text)
file(WRITE "${RECORD}" "${text}\n")
