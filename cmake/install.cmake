# SPDX-License-Identifier: GPL-2.0-or-later
# Installing BOPPLER as a Linux game: the programs, the game's files, the desktop entry,
# icons, AppStream metainfo and manual pages; CPack makes a .deb and a .tar.gz of it.
#
# Debian keeps games and their tools in games/ (/usr/games). The program finds the
# installed files relative to its own folder, so an installed tree can be moved.
include(GNUInstallDirs)
set(BOPPLER_INSTALL_GAMEDIR "games" CACHE STRING "Where boppler is installed, under the prefix")
set(BOPPLER_INSTALL_DATADIR "share/boppler" CACHE STRING "Where the game's files are installed, under the prefix")
set(BOPPLER_APP_ID "org.boppler.Boppler")
include(${CMAKE_CURRENT_LIST_DIR}/release-inputs.cmake)

file(RELATIVE_PATH boppler_data_from_program "/prefix/${BOPPLER_INSTALL_GAMEDIR}" "/prefix/${BOPPLER_INSTALL_DATADIR}")
target_compile_definitions(boppler PRIVATE BOPPLER_INSTALLED_DATA="${boppler_data_from_program}")

# A program run from the build tree reads the repository's data/ through this link.
file(CREATE_LINK "${CMAKE_SOURCE_DIR}/data" "${CMAKE_BINARY_DIR}/boppler-data" SYMBOLIC)
# ... and the example stage packs of packs/ through this one, as an installed game has them
# in its folder's packs/.
file(CREATE_LINK "${CMAKE_SOURCE_DIR}/packs" "${CMAKE_BINARY_DIR}/boppler-packs" SYMBOLIC)

# The manual pages: the version put in, then the options and settings filled in from the
# program's own tables (tools/manpages.cpp), so that the pages list what --help does.
set(boppler_gen "${CMAKE_BINARY_DIR}/packaging")
set(boppler_pages boppler.6 boppler.conf.5 bopasset.6)
foreach(page ${boppler_pages})
  configure_file(packaging/${page} "${boppler_gen}/${page}.in" @ONLY)
  add_custom_command(OUTPUT "${boppler_gen}/${page}"
    COMMAND manpages "${boppler_gen}/${page}.in" "${boppler_gen}/${page}"
    DEPENDS manpages "${boppler_gen}/${page}.in" VERBATIM)
endforeach()

# The metainfo's release notes and the package's changelog are both made from NEWS.md.
set(boppler_metainfo "${boppler_gen}/${BOPPLER_APP_ID}.metainfo.xml")
add_custom_command(OUTPUT "${boppler_metainfo}" "${boppler_gen}/changelog"
  COMMAND ${CMAKE_COMMAND} "-DNEWS=${CMAKE_SOURCE_DIR}/NEWS.md" "-DVERSION=${PROJECT_VERSION}"
    "-DTEMPLATE=${CMAKE_SOURCE_DIR}/packaging/${BOPPLER_APP_ID}.metainfo.xml.in"
    "-DMETAINFO=${boppler_metainfo}" "-DCHANGELOG=${boppler_gen}/changelog"
    "-DSCREENSHOT_DIR=${CMAKE_SOURCE_DIR}/docs" "-DHOMEPAGE=${BOPPLER_RELEASE_HOMEPAGE}"
    "-DBUGS=${BOPPLER_RELEASE_BUGS}" "-DSCREENSHOTS=${BOPPLER_RELEASE_SCREENSHOTS}"
    "-DMAINTAINER=${BOPPLER_RELEASE_MAINTAINER}" -P "${CMAKE_CURRENT_LIST_DIR}/release-notes.cmake"
  DEPENDS "${CMAKE_SOURCE_DIR}/NEWS.md" "${CMAKE_SOURCE_DIR}/packaging/${BOPPLER_APP_ID}.metainfo.xml.in"
    "${CMAKE_CURRENT_LIST_DIR}/release-notes.cmake" "${boppler_release_inputs}"
    "${CMAKE_SOURCE_DIR}/docs/title1.png" "${CMAKE_SOURCE_DIR}/docs/stage1.png" "${CMAKE_SOURCE_DIR}/docs/terminal.png"
  VERBATIM)

# Manual pages and the changelog are installed compressed, as Debian expects.
set(boppler_gzipped)
foreach(page ${boppler_pages} changelog)
  add_custom_command(OUTPUT "${boppler_gen}/${page}.gz"
    COMMAND gzip -9nf -k "${boppler_gen}/${page}"
    DEPENDS "${boppler_gen}/${page}" VERBATIM)
  list(APPEND boppler_gzipped "${boppler_gen}/${page}.gz")
endforeach()

# The icons are the bouncing figure of the title screen, at whole multiples of its pixels.
set(BOPPLER_ICON_SIZES 24 32 48 64 128 256)
set(boppler_icons)
foreach(size ${BOPPLER_ICON_SIZES})
  set(icon "${boppler_gen}/icons/${size}x${size}/${BOPPLER_APP_ID}.png")
  add_custom_command(OUTPUT "${icon}"
    COMMAND ${CMAKE_COMMAND} -E make_directory "${boppler_gen}/icons/${size}x${size}"
    COMMAND bopasset icon "${CMAKE_SOURCE_DIR}/data/boppler2.bpl" ${size} "${icon}"
    DEPENDS bopasset "${CMAKE_SOURCE_DIR}/data/boppler2.bpl" VERBATIM)
  list(APPEND boppler_icons "${icon}")
  install(FILES "${icon}" DESTINATION ${CMAKE_INSTALL_DATADIR}/icons/hicolor/${size}x${size}/apps)
endforeach()
# The window names the application's id as its class, and shows the same figure as the
# icons, whose picture file the build puts in the window device as text.
if(TARGET boppler_window)
  target_compile_definitions(boppler_window PRIVATE BOPPLER_APP_ID="${BOPPLER_APP_ID}")
  set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS "${CMAKE_SOURCE_DIR}/data/boppler2.bpl")
  # A string literal of its very bytes, each escaped: the number reader ends a field at CR
  # but not at a lone LF, and neither file(READ) as text nor a raw string keeps CR LF.
  file(READ "${CMAKE_SOURCE_DIR}/data/boppler2.bpl" boppler_figure HEX)
  string(REGEX REPLACE "([0-9a-f][0-9a-f])" "\\\\x\\1" boppler_figure "${boppler_figure}")
  string(REPEAT "...." 20 boppler_line)
  string(REGEX REPLACE "(${boppler_line})" "\\1\"\n\"" boppler_figure "${boppler_figure}")
  file(CONFIGURE OUTPUT "${CMAKE_BINARY_DIR}/generated/devices/sdl/window_figure.inc"
    CONTENT "// Generated from data/boppler2.bpl by cmake/install.cmake.\n\"@boppler_figure@\"\n" @ONLY)
  target_include_directories(boppler_window PRIVATE "${CMAKE_BINARY_DIR}/generated")
endif()
add_custom_target(boppler_install_files ALL DEPENDS ${boppler_gzipped} ${boppler_icons} "${boppler_metainfo}")

install(TARGETS boppler RUNTIME DESTINATION ${BOPPLER_INSTALL_GAMEDIR})
install(TARGETS bopasset RUNTIME DESTINATION ${BOPPLER_INSTALL_GAMEDIR})
install(DIRECTORY data/ DESTINATION ${BOPPLER_INSTALL_DATADIR} FILES_MATCHING PATTERN "*.bpl")
# The example stage packs, each a folder of its pack.ini and stage files (their stage
# sources, the .txt files, stay in the source tree).
install(DIRECTORY packs/ DESTINATION ${BOPPLER_INSTALL_DATADIR}/packs FILES_MATCHING PATTERN "pack.ini" PATTERN "*.bpl")
install(FILES packaging/${BOPPLER_APP_ID}.desktop DESTINATION ${CMAKE_INSTALL_DATADIR}/applications)
install(FILES "${boppler_metainfo}" DESTINATION ${CMAKE_INSTALL_DATADIR}/metainfo)
# Both programs are installed in games/, whose pages Debian keeps in section 6.
install(FILES "${boppler_gen}/boppler.6.gz" "${boppler_gen}/bopasset.6.gz" DESTINATION ${CMAKE_INSTALL_MANDIR}/man6)
install(FILES "${boppler_gen}/boppler.conf.5.gz" DESTINATION ${CMAKE_INSTALL_MANDIR}/man5)
# Completion of both programs' options and commands, in bash-completion's layout: loaded
# when the command is first completed, each file named after its program.
install(FILES packaging/completions/boppler packaging/completions/bopasset
  DESTINATION ${CMAKE_INSTALL_DATADIR}/bash-completion/completions)
install(FILES packaging/copyright "${boppler_gen}/changelog.gz" DESTINATION ${CMAKE_INSTALL_DOCDIR})

# The hardening Debian builds its packages with (dpkg-buildflags): checked string and
# memory functions, a stack protector, and relocations made read-only at start.
option(BOPPLER_HARDENING "Build with Debian's hardening flags" ON)
if(BOPPLER_HARDENING AND NOT BOPPLER_SANITIZE AND NOT BOPPLER_FUZZ)
  get_property(boppler_targets DIRECTORY PROPERTY BUILDSYSTEM_TARGETS)
  foreach(target ${boppler_targets})
    get_target_property(type ${target} TYPE)
    if(type STREQUAL "EXECUTABLE" OR type STREQUAL "STATIC_LIBRARY")
      target_compile_options(${target} PRIVATE -fstack-protector-strong
        $<$<NOT:$<CONFIG:Debug>>:-U_FORTIFY_SOURCE -D_FORTIFY_SOURCE=2>)
    endif()
    if(type STREQUAL "EXECUTABLE")
      target_link_options(${target} PRIVATE -Wl,-z,relro -Wl,-z,now)
    endif()
  endforeach()
endif()

# A release keeps the folders it was built in out of what it makes, so that two builds of
# one commit in two places give the same bytes; tools/release.sh turns this on.
option(BOPPLER_REPRODUCIBLE "Map the source and build folders out of the programs (for releases)" OFF)
if(BOPPLER_REPRODUCIBLE)
  get_property(boppler_targets DIRECTORY PROPERTY BUILDSYSTEM_TARGETS)
  foreach(target ${boppler_targets})
    get_target_property(type ${target} TYPE)
    if(type STREQUAL "EXECUTABLE" OR type STREQUAL "STATIC_LIBRARY")
      target_compile_options(${target} PRIVATE
        "-ffile-prefix-map=${CMAKE_SOURCE_DIR}=." "-ffile-prefix-map=${CMAKE_BINARY_DIR}=build")
    endif()
  endforeach()
endif()

# --- Packages -----------------------------------------------------------------------------
set(CPACK_GENERATOR "DEB;TGZ")
set(CPACK_PACKAGE_NAME boppler)
set(CPACK_PACKAGE_VENDOR "BOPPLER developers")
# Debian's Maintainer field wants "Name <address>"; without the release input the package
# names its developers and no address rather than a made-up one (lintian reports that).
if(BOPPLER_RELEASE_MAINTAINER STREQUAL "")
  set(CPACK_PACKAGE_CONTACT "BOPPLER developers")
else()
  set(CPACK_PACKAGE_CONTACT "${BOPPLER_RELEASE_MAINTAINER}")
endif()
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "maze game: eat every dot before the clock runs out")
set(CPACK_PACKAGE_DESCRIPTION "Steer a small creature through a walled maze, eat every dot before
the stage clock runs out, and keep away from the chaser. A port of a DOS-era
game: 320 x 200 pixels in 256 colours, arrow keys and PC-speaker tones, in a
window or in a terminal.")
set(CPACK_SYSTEM_PROCESSOR "${CMAKE_SYSTEM_PROCESSOR}")
set(CPACK_PROJECT_CONFIG_FILE "${CMAKE_CURRENT_LIST_DIR}/cpack-options.cmake")
set(CPACK_STRIP_FILES ON)
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION games)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
if(NOT BOPPLER_RELEASE_HOMEPAGE STREQUAL "")
  set(CPACK_DEBIAN_PACKAGE_HOMEPAGE "${BOPPLER_RELEASE_HOMEPAGE}")
endif()
include(CPack)
