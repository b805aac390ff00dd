# What `cmake --install` puts on a desktop, and the Debian package made from it.
include(GNUInstallDirs)

install(TARGETS tarnwick RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
install(FILES ${CMAKE_CURRENT_LIST_DIR}/tarnwick.desktop
  DESTINATION ${CMAKE_INSTALL_DATADIR}/applications)
set(TARNWICK_METAINFO ${CMAKE_BINARY_DIR}/org.example.tarnwick.metainfo.xml)
configure_file(${CMAKE_CURRENT_LIST_DIR}/org.example.tarnwick.metainfo.xml.in ${TARNWICK_METAINFO}
  @ONLY)
install(FILES ${TARNWICK_METAINFO}
  DESTINATION ${CMAKE_INSTALL_DATADIR}/metainfo)
foreach(size ${TARNWICK_ICON_SIZES})
  install(FILES ${TARNWICK_ICON_DIR}/hicolor/${size}x${size}/apps/tarnwick.png
    DESTINATION ${CMAKE_INSTALL_DATADIR}/icons/hicolor/${size}x${size}/apps)
endforeach()

set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME tarnwick)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_VENDOR "The Tarnwick developers")
set(CPACK_PACKAGE_CONTACT "The Tarnwick developers <tarnwick@example.org>")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "${PROJECT_DESCRIPTION}")
set(CPACK_PACKAGE_DESCRIPTION
  "Tarnwick shows a drive, a directory and its files in one window and copies, moves, renames or deletes the files chosen there.")
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_STRIP_FILES ON)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_MAINTAINER "The Tarnwick developers <tarnwick@example.org>")
set(CPACK_DEBIAN_PACKAGE_SECTION utils)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
include(CPack)
