# What `cmake --install` puts on a desktop, and the Debian package made from it.
include(GNUInstallDirs)

install(TARGETS tarnwick RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
install(FILES ${CMAKE_CURRENT_LIST_DIR}/tarnwick.desktop
  DESTINATION ${CMAKE_INSTALL_DATADIR}/applications)
set(TARNWICK_METAINFO ${CMAKE_BINARY_DIR}/org.example.tarnwick.metainfo.xml)
# A placeholder address is no contact: the metainfo names none until the maintainers do.
set(TARNWICK_MAINTAINER "The Tarnwick developers <${TARNWICK_CONTACT_ADDRESS}>")
if(TARNWICK_CONTACT_ADDRESS STREQUAL TARNWICK_PLACEHOLDER_ADDRESS)
  set(TARNWICK_METAINFO_CONTACT "")
else()
  set(TARNWICK_METAINFO_CONTACT "\n  <update_contact>${TARNWICK_CONTACT_ADDRESS}</update_contact>")
endif()
configure_file(${CMAKE_CURRENT_LIST_DIR}/org.example.tarnwick.metainfo.xml.in ${TARNWICK_METAINFO}
  @ONLY)
install(FILES ${TARNWICK_METAINFO}
  DESTINATION ${CMAKE_INSTALL_DATADIR}/metainfo)
# The manual page and the Debian changelog, compressed as Debian wants them: gzip -9 with no
# name or time stamp inside, so the same source gives the same bytes.
set(TARNWICK_RELEASE_DATE 2026-12-20)
configure_file(${CMAKE_CURRENT_LIST_DIR}/tarnwick.1.in ${CMAKE_BINARY_DIR}/tarnwick.1 @ONLY)
set(TARNWICK_MANPAGE ${CMAKE_BINARY_DIR}/tarnwick.1.gz)
set(TARNWICK_CHANGELOG ${CMAKE_BINARY_DIR}/changelog.gz)
configure_file(${CMAKE_CURRENT_LIST_DIR}/debian/changelog.in ${CMAKE_BINARY_DIR}/changelog @ONLY)
configure_file(${CMAKE_CURRENT_LIST_DIR}/debian/copyright.in ${CMAKE_BINARY_DIR}/copyright @ONLY)
find_program(TARNWICK_GZIP gzip REQUIRED)
add_custom_command(OUTPUT ${TARNWICK_MANPAGE}
  COMMAND ${TARNWICK_GZIP} -9nc ${CMAKE_BINARY_DIR}/tarnwick.1 > ${TARNWICK_MANPAGE}
  DEPENDS ${CMAKE_BINARY_DIR}/tarnwick.1
  VERBATIM)
add_custom_command(OUTPUT ${TARNWICK_CHANGELOG}
  COMMAND ${TARNWICK_GZIP} -9nc ${CMAKE_BINARY_DIR}/changelog > ${TARNWICK_CHANGELOG}
  DEPENDS ${CMAKE_BINARY_DIR}/changelog
  VERBATIM)
add_custom_target(tarnwick_docs ALL DEPENDS ${TARNWICK_MANPAGE} ${TARNWICK_CHANGELOG})
install(FILES ${TARNWICK_MANPAGE} DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)
install(FILES ${CMAKE_BINARY_DIR}/copyright ${TARNWICK_CHANGELOG}
  DESTINATION ${CMAKE_INSTALL_DATADIR}/doc/tarnwick)

foreach(size ${TARNWICK_ICON_SIZES})
  install(FILES ${TARNWICK_ICON_DIR}/hicolor/${size}x${size}/apps/tarnwick.png
    DESTINATION ${CMAKE_INSTALL_DATADIR}/icons/hicolor/${size}x${size}/apps)
endforeach()

set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME tarnwick)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_VENDOR "The Tarnwick developers")
set(CPACK_PACKAGE_CONTACT "${TARNWICK_MAINTAINER}")
# Debian's rules: a synopsis without an article, description lines within 80 columns.
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "small desktop file manager")
string(JOIN "\n" CPACK_PACKAGE_DESCRIPTION
  "Tarnwick shows a drive, a directory and the files in it in one window."
  "Any number of files can be selected there and copied, moved, renamed or"
  "deleted; copy and move ask for the destination directory in a second"
  "window."
  ""
  "A copy lands whole and flushed to the disk or not at all, a rename never"
  "replaces another file, and a move deletes its source only after the copy"
  "has succeeded. It stays quick on directories of 100,000 files.")
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_STRIP_FILES ON)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_MAINTAINER "${TARNWICK_MAINTAINER}")
set(CPACK_DEBIAN_PACKAGE_SECTION utils)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
# CPack names the package for the machine it runs on; a cross build's is for its target.
if(CMAKE_CROSSCOMPILING)
  execute_process(
    COMMAND dpkg-architecture -t ${CMAKE_LIBRARY_ARCHITECTURE} -qDEB_HOST_ARCH
    OUTPUT_VARIABLE CPACK_DEBIAN_PACKAGE_ARCHITECTURE
    OUTPUT_STRIP_TRAILING_WHITESPACE ERROR_QUIET COMMAND_ERROR_IS_FATAL ANY)
endif()
set(CPACK_DEBIAN_PACKAGE_RECOMMENDS qt6-wayland)
include(CPack)
