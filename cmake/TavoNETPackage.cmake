# SPDX-License-Identifier: MIT
# Debian packages, one per install component, made by `cpack -G DEB` in a build tree configured
# with CMAKE_INSTALL_PREFIX=/usr (scripts/package does both):
#   libtavonet      runtime      the plug-in libTavoNET.so (hosts load it with dlopen)
#   libtavonet-dev  development  tavonet.h, tavonet.pc, the CMake package
#   tavonet         tools        tavonet (GPL-2.0-or-later: it links libisofs), tavonet-sim,
#                                their manual pages, the bash completion,
#                                /usr/share/doc/tavonet (README.md, examples/) and the hot-folder
#                                service tavonet-watch@.service (its postinst makes the user
#                                tavonet it runs as, from lib/sysusers.d/tavonet.conf)
# Dependencies on other packages come from the binaries (dpkg-shlibdeps); those between the
# three are exact versions.
set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME tavonet)
set(CPACK_PACKAGE_VENDOR "TavoNET maintainers")
set(CPACK_PACKAGE_CONTACT "TavoNET maintainers <tavonet@example.org>")
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGING_INSTALL_PREFIX ${CMAKE_INSTALL_PREFIX})
set(CPACK_PACKAGE_DIRECTORY ${PROJECT_BINARY_DIR}/packages)
set(CPACK_STRIP_FILES ON)
set(CPACK_COMPONENTS_ALL runtime development tools)

set(CPACK_DEB_COMPONENT_INSTALL ON)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_RELEASE 1)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_DEBIAN_ENABLE_COMPONENT_DEPENDS ON)
set(CPACK_DEBIAN_PACKAGE_CONTROL_STRICT_PERMISSION ON)

set(CPACK_DEBIAN_RUNTIME_PACKAGE_NAME libtavonet)
set(CPACK_DEBIAN_RUNTIME_PACKAGE_SECTION libs)
set(CPACK_DEBIAN_RUNTIME_DESCRIPTION "client plug-in of a networked disc-burning service
libTavoNET.so discovers burn servers on the local network, reads their
properties and sends them burn jobs (disc images and labels), answering
HTTP Digest in MD5, SHA-256 and SHA-512/256 (the SHA hashes and the random
client nonce from OpenSSL's libcrypto). Hosts load it at run time with dlopen.")
# The plug-in lies in the multiarch library folder: the package activates the ldconfig trigger.
# Its own postinst and postrm do nothing; without them CPack would make ones calling ldconfig.
set(CPACK_DEBIAN_RUNTIME_PACKAGE_CONTROL_EXTRA
    ${CMAKE_CURRENT_LIST_DIR}/debian/triggers
    ${CMAKE_CURRENT_LIST_DIR}/debian/postinst
    ${CMAKE_CURRENT_LIST_DIR}/debian/postrm)

set(CPACK_COMPONENT_DEVELOPMENT_DEPENDS runtime)
set(CPACK_DEBIAN_DEVELOPMENT_PACKAGE_NAME libtavonet-dev)
set(CPACK_DEBIAN_DEVELOPMENT_PACKAGE_SECTION libdevel)
set(CPACK_DEBIAN_DEVELOPMENT_PACKAGE_DEPENDS pkg-config)
set(CPACK_DEBIAN_DEVELOPMENT_DESCRIPTION "client plug-in of a networked disc-burning service (development files)
The header tavonet/tavonet.h, the pkg-config file tavonet.pc and the CMake
package TavoNET (find_package(TavoNET)), for hosts that load libTavoNET.so
with dlopen.")

set(CPACK_COMPONENT_TOOLS_DEPENDS runtime)
set(CPACK_DEBIAN_TOOLS_PACKAGE_NAME tavonet)
set(CPACK_DEBIAN_TOOLS_PACKAGE_SECTION utils)
set(CPACK_DEBIAN_TOOLS_PACKAGE_RECOMMENDS bash-completion)
# The label library's own libraries come from the binary; the font of SVG label text does not.
set(CPACK_DEBIAN_TOOLS_PACKAGE_DEPENDS fonts-dejavu-core)
set(CPACK_DEBIAN_TOOLS_DESCRIPTION "command-line host and reference server of a disc-burning service
tavonet lists the burn servers on the local network, prints their
properties, burns disc images with labels (BMP, or PNG, JPEG, SVG templates
and PDF rendered to the bitmap), burns folders as data discs (made on the
fly, reproducible, spanned over as many discs as it takes) and watches hot
folders, through the plug-in libTavoNET.so. tavonet-sim is a reference burn
server to try it against; tavonet demo runs a whole burn job against it on
loopback. The systemd unit tavonet-watch@.service runs a hot folder as a
service.")
set(CPACK_DEBIAN_TOOLS_PACKAGE_CONTROL_EXTRA ${CMAKE_CURRENT_LIST_DIR}/debian/tools/postinst)

# Each package's /usr/share/doc/PACKAGE: copyright and changelog.Debian.gz, installed only in
# a package build (scripts/package sets TAVONET_DEBIAN_DOCS), not by a plain cmake --install.
option(TAVONET_DEBIAN_DOCS "Install each Debian package's copyright and changelog.Debian.gz" OFF)
set(TAVONET_DEB_VERSION ${PROJECT_VERSION}-${CPACK_DEBIAN_PACKAGE_RELEASE})
find_program(TAVONET_GZIP gzip)
set(tavonet_doc_components)
if(TAVONET_DEBIAN_DOCS)
  set(tavonet_doc_components runtime development tools)
endif()
foreach(component ${tavonet_doc_components})
  string(TOUPPER ${component} upper)
  set(TAVONET_DEB_PACKAGE ${CPACK_DEBIAN_${upper}_PACKAGE_NAME})
  set(docdir ${PROJECT_BINARY_DIR}/debian/${TAVONET_DEB_PACKAGE})
  configure_file(${CMAKE_CURRENT_LIST_DIR}/debian/changelog.in ${docdir}/changelog.Debian @ONLY)
  if(TAVONET_GZIP)
    execute_process(COMMAND ${TAVONET_GZIP} -9nf ${docdir}/changelog.Debian)
  endif()
  install(FILES ${CMAKE_CURRENT_LIST_DIR}/debian/copyright ${docdir}/changelog.Debian.gz
          DESTINATION ${CMAKE_INSTALL_DATAROOTDIR}/doc/${TAVONET_DEB_PACKAGE}
          COMPONENT ${component}
          PERMISSIONS OWNER_READ OWNER_WRITE GROUP_READ WORLD_READ)
endforeach()

include(CPack)
