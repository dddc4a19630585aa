# SPDX-License-Identifier: MIT
# Install rules for hosts: libTavoNET.so, the public header, a pkg-config file (tavonet.pc) and
# a CMake package (find_package(TavoNET) gives TavoNET::TavoNET and TavoNET::Headers).
# The tools install themselves from their own folders (component tools, see CMakeLists.txt).
# Components, one Debian package each (cmake/TavoNETPackage.cmake): runtime (the plug-in),
# development (header, tavonet.pc, CMake package) and tools.
include(CMakePackageConfigHelpers)

set(TAVONET_INSTALL_CMAKEDIR ${CMAKE_INSTALL_LIBDIR}/cmake/TavoNET)

if(TARGET TavoNET)
  install(TARGETS TavoNET
          LIBRARY DESTINATION ${CMAKE_INSTALL_LIBDIR} COMPONENT runtime
          RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR} COMPONENT runtime)
endif()
install(FILES ${PROJECT_SOURCE_DIR}/include/tavonet/tavonet.h
        DESTINATION ${CMAKE_INSTALL_INCLUDEDIR}/tavonet COMPONENT development)

# tavonet.pc locates the prefix from its own folder, so that an install moved or made with
# `cmake --install --prefix DIR` stays right.
set(tavonet_pc_dir ${CMAKE_INSTALL_LIBDIR}/pkgconfig)
file(RELATIVE_PATH TAVONET_PC_TO_PREFIX
     ${CMAKE_INSTALL_PREFIX}/${tavonet_pc_dir} ${CMAKE_INSTALL_PREFIX})
string(REGEX REPLACE "/$" "" TAVONET_PC_TO_PREFIX "${TAVONET_PC_TO_PREFIX}")
configure_file(${CMAKE_CURRENT_LIST_DIR}/tavonet.pc.in ${PROJECT_BINARY_DIR}/tavonet.pc @ONLY)
install(FILES ${PROJECT_BINARY_DIR}/tavonet.pc DESTINATION ${tavonet_pc_dir} COMPONENT development)

configure_package_config_file(
  ${CMAKE_CURRENT_LIST_DIR}/TavoNETConfig.cmake.in
  ${PROJECT_BINARY_DIR}/TavoNETConfig.cmake
  INSTALL_DESTINATION ${TAVONET_INSTALL_CMAKEDIR}
  PATH_VARS CMAKE_INSTALL_LIBDIR CMAKE_INSTALL_INCLUDEDIR)
write_basic_package_version_file(
  ${PROJECT_BINARY_DIR}/TavoNETConfigVersion.cmake
  VERSION ${PROJECT_VERSION}
  COMPATIBILITY SameMajorVersion)
install(FILES ${PROJECT_BINARY_DIR}/TavoNETConfig.cmake
              ${PROJECT_BINARY_DIR}/TavoNETConfigVersion.cmake
        DESTINATION ${TAVONET_INSTALL_CMAKEDIR} COMPONENT development)

# The tools' documentation folder: the README and the example host.
if(TAVONET_BUILD_TOOLS)
  install(FILES ${PROJECT_SOURCE_DIR}/README.md
          DESTINATION ${CMAKE_INSTALL_DATAROOTDIR}/doc/tavonet COMPONENT tools)
  install(DIRECTORY ${PROJECT_SOURCE_DIR}/examples/
          DESTINATION ${CMAKE_INSTALL_DATAROOTDIR}/doc/tavonet/examples COMPONENT tools)
endif()

# The folders the install puts files in, relative to the prefix. The install records which of
# them, and of the folders above them, it makes (the first install rule, in CMakeLists.txt,
# runs TavoNETInstallFolders.cmake with this list), so that the uninstall target removes those
# once they are empty. A new install destination belongs here too: tests/tools/tavonet/package_test.sh
# fails on a folder an install and uninstall leave behind.
set(tavonet_install_folders
  ${CMAKE_INSTALL_BINDIR}
  ${CMAKE_INSTALL_LIBDIR}/pkgconfig
  ${TAVONET_INSTALL_CMAKEDIR}
  ${CMAKE_INSTALL_INCLUDEDIR}/tavonet
  ${CMAKE_INSTALL_MANDIR}/man1
  ${CMAKE_INSTALL_DATAROOTDIR}/doc/tavonet/examples/host
  lib/systemd/system
  lib/sysusers.d)
if(TAVONET_BASH_COMPLETION_DIR)
  list(APPEND tavonet_install_folders ${TAVONET_BASH_COMPLETION_DIR})
endif()
file(WRITE ${PROJECT_BINARY_DIR}/install_folders.cmake
     "set(FOLDERS \"${tavonet_install_folders}\")\n")

# cmake --build BUILD --target uninstall removes what the last cmake --install put in place
# (the files of BUILD/install_manifest.txt), then the folders that install made and left empty.
if(NOT TARGET uninstall)
  add_custom_target(uninstall
    COMMAND ${CMAKE_COMMAND} -DMANIFEST=${PROJECT_BINARY_DIR}/install_manifest.txt
            -DRECORD=${PROJECT_BINARY_DIR}/install_folders.txt
            -P ${CMAKE_CURRENT_LIST_DIR}/TavoNETUninstall.cmake
    COMMENT "Removing the files of the last install, and the folders it made"
    VERBATIM)
endif()
