# The icon: the hand-drawn pictures are the source; the theme's PNGs and the Windows icon
# are built from them. The program draws its window icon from the pictures themselves.
set(TARNWICK_ICON_SOURCES
  ${CMAKE_CURRENT_LIST_DIR}/icons/tarnwick-16.xpm
  ${CMAKE_CURRENT_LIST_DIR}/icons/tarnwick-32.xpm)
set(TARNWICK_ICON_DIR ${CMAKE_BINARY_DIR}/icons)
set(TARNWICK_ICON_SIZES 16 32 48 64 128 256)

# In a cross build the builder is a program for the target, run through the emulator that
# the toolchain names.
add_executable(tarnwick_icon_builder ${CMAKE_CURRENT_LIST_DIR}/tools/IconBuilder.cpp)
target_link_libraries(tarnwick_icon_builder PRIVATE Qt6::Gui)

set(TARNWICK_ICON_PNGS)
foreach(size ${TARNWICK_ICON_SIZES})
  set(png ${TARNWICK_ICON_DIR}/hicolor/${size}x${size}/apps/tarnwick.png)
  list(APPEND TARNWICK_ICON_PNGS ${png})
  set_source_files_properties(${png} PROPERTIES QT_RESOURCE_ALIAS tarnwick-${size}.png)
endforeach()
set(TARNWICK_ICON_ICO ${TARNWICK_ICON_DIR}/tarnwick.ico)

add_custom_command(
  OUTPUT ${TARNWICK_ICON_PNGS} ${TARNWICK_ICON_ICO}
  COMMAND ${CMAKE_CROSSCOMPILING_EMULATOR} $<TARGET_FILE:tarnwick_icon_builder>
          ${TARNWICK_ICON_SOURCES} ${TARNWICK_ICON_DIR}
  DEPENDS tarnwick_icon_builder ${TARNWICK_ICON_SOURCES}
  COMMENT "Building the icon files from the pixel source"
  VERBATIM)
add_custom_target(tarnwick_icons ALL DEPENDS ${TARNWICK_ICON_PNGS} ${TARNWICK_ICON_ICO})
