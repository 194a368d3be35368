# Installing bmdemo like any program: the files it brings beside its two programs (the forged data
# set, manual pages, a desktop entry, AppStream metainfo, icons, bash completion), their install
# rules in the freedesktop and Debian places, the Debian package (cpack -G DEB) and the test of an
# installed copy (CTest label "install"). Included by the top-level CMakeLists.txt.
include(GNUInstallDirs)

# This version's release: the metainfo, the Debian changelog and the manual pages carry it.
set(BM_RELEASE_DATE 2026-12-18)
set(BM_DEBIAN_REVISION 1)
# The project has chosen no licence yet; the metainfo and the Debian copyright file say so.
set(BM_LICENSE LicenseRef-proprietary)
set(BM_LICENSE_TEXT "No licence has been chosen for bmdemo yet: all rights are reserved by its developers.")
# The ids and addresses are those of the project's name as a domain, bmdemo.org, like the
# contact (BM_CONTACT_EMAIL): an owner who publishes sets them to a domain of their own.
set(BM_APPSTREAM_ID "org.bmdemo.bmdemo" CACHE STRING
    "AppStream component id of bmdemo (reverse DNS of the project's domain)")
set(BM_SCREENSHOT_URL "https://bmdemo.org/screenshots" CACHE STRING
    "Where the pictures of the screenshots target are published (the metainfo names them there)")
# A build folder configured by an earlier version holds its placeholders: the new defaults
# replace them.
if(BM_APPSTREAM_ID STREQUAL "invalid.example.bmdemo")
  set_property(CACHE BM_APPSTREAM_ID PROPERTY VALUE "org.bmdemo.bmdemo")
endif()
if(BM_SCREENSHOT_URL STREQUAL "https://example.invalid/bmdemo/screenshots")
  set_property(CACHE BM_SCREENSHOT_URL PROPERTY VALUE "https://bmdemo.org/screenshots")
endif()

set(BM_PKG_DIR ${CMAKE_BINARY_DIR}/packaging)
set(BM_PKG_SRC ${CMAKE_SOURCE_DIR}/packaging)
file(MAKE_DIRECTORY ${BM_PKG_DIR})

# The release date as Debian's changelog writes it: "Fri, 18 Dec 2026 00:00:00 +0000".
string(REGEX MATCH "^([0-9][0-9][0-9][0-9])-([0-9][0-9])-([0-9][0-9])$" _ ${BM_RELEASE_DATE})
math(EXPR _year "${CMAKE_MATCH_1}")
math(EXPR _month "${CMAKE_MATCH_2}")
math(EXPR _day "${CMAKE_MATCH_3}")
set(_offsets 0 3 2 5 0 3 5 1 4 6 2 4)  # the weekday, by Sakamoto's method (0 = Sunday)
math(EXPR _index "${_month} - 1")
list(GET _offsets ${_index} _offset)
set(_y ${_year})
if(_month LESS 3)
  math(EXPR _y "${_year} - 1")
endif()
math(EXPR _weekday "(${_y} + ${_y} / 4 - ${_y} / 100 + ${_y} / 400 + ${_offset} + ${_day}) % 7")
set(_weekdays Sun Mon Tue Wed Thu Fri Sat)
set(_months Jan Feb Mar Apr May Jun Jul Aug Sep Oct Nov Dec)
list(GET _weekdays ${_weekday} _weekdayName)
list(GET _months ${_index} _monthName)
set(BM_RELEASE_DATE_RFC2822 "${_weekdayName}, ${CMAKE_MATCH_3} ${_monthName} ${_year} 00:00:00 +0000")
set(BM_DEBIAN_VERSION ${PROJECT_VERSION}-${BM_DEBIAN_REVISION})

configure_file(${BM_PKG_SRC}/bmdemo.metainfo.xml.in
               ${BM_PKG_DIR}/${BM_APPSTREAM_ID}.metainfo.xml @ONLY)
configure_file(${BM_PKG_SRC}/copyright.in ${BM_PKG_DIR}/copyright @ONLY)
configure_file(${BM_PKG_SRC}/changelog.Debian.in ${BM_PKG_DIR}/changelog.Debian @ONLY)

# bmpackgen writes the manual pages and the completions from the programs' own tables and help.
add_executable(bmpackgen ${BM_PKG_SRC}/generate.cpp)
target_link_libraries(bmpackgen PRIVATE bmcore)

# Compressed as Debian wants them: the best compression, no name or time stamp inside.
set(BM_GZIP gzip -9 -n -k -f)
add_custom_command(
  OUTPUT ${BM_PKG_DIR}/bmdemo.6 ${BM_PKG_DIR}/bmdemo.6.gz
  COMMAND bmpackgen man-bmdemo ${BM_PKG_SRC}/bmdemo.6.in ${BM_PKG_DIR}/bmdemo.6
          ${BM_RELEASE_DATE}
  COMMAND ${BM_GZIP} ${BM_PKG_DIR}/bmdemo.6
  DEPENDS bmpackgen ${BM_PKG_SRC}/bmdemo.6.in
  COMMENT "Writing the manual page bmdemo(6) from the option table")
add_custom_command(
  OUTPUT ${BM_PKG_DIR}/bmforge.6 ${BM_PKG_DIR}/bmforge.6.gz
  COMMAND bmpackgen man-bmforge ${BM_PKG_SRC}/bmforge.6.in ${BM_PKG_DIR}/bmforge.6
          ${BM_RELEASE_DATE} $<TARGET_FILE:bmforge>
  COMMAND ${BM_GZIP} ${BM_PKG_DIR}/bmforge.6
  DEPENDS bmpackgen bmforge ${BM_PKG_SRC}/bmforge.6.in
  COMMENT "Writing the manual page bmforge(6) from bmforge --help")
add_custom_command(
  OUTPUT ${BM_PKG_DIR}/completions/bmdemo ${BM_PKG_DIR}/completions/bmforge
  COMMAND ${CMAKE_COMMAND} -E make_directory ${BM_PKG_DIR}/completions
  COMMAND bmpackgen completion-bmdemo ${BM_PKG_DIR}/completions/bmdemo
  COMMAND bmpackgen completion-bmforge ${BM_PKG_DIR}/completions/bmforge $<TARGET_FILE:bmforge>
  DEPENDS bmpackgen bmforge
  COMMENT "Writing the bash completions from the option tables")
add_custom_command(
  OUTPUT ${BM_PKG_DIR}/changelog.Debian.gz
  COMMAND ${BM_GZIP} ${BM_PKG_DIR}/changelog.Debian
  DEPENDS ${BM_PKG_DIR}/changelog.Debian)

# The icon, painted by the forge, at the sizes the hicolor theme names, and as an SVG.
set(BM_ICON_SIZES 48 128 256)
set(BM_ICON_FILES ${BM_PKG_DIR}/icons/scalable/bmdemo.svg)
foreach(size ${BM_ICON_SIZES})
  list(APPEND BM_ICON_FILES ${BM_PKG_DIR}/icons/${size}x${size}/bmdemo.png)
  add_custom_command(
    OUTPUT ${BM_PKG_DIR}/icons/${size}x${size}/bmdemo.png
    COMMAND ${CMAKE_COMMAND} -E make_directory ${BM_PKG_DIR}/icons/${size}x${size}
    COMMAND bmforge --icon ${size} ${BM_PKG_DIR}/icons/${size}x${size}/bmdemo.png
    DEPENDS bmforge
    COMMENT "Painting the ${size} px icon")
endforeach()
add_custom_command(
  OUTPUT ${BM_PKG_DIR}/icons/scalable/bmdemo.svg
  COMMAND ${CMAKE_COMMAND} -E make_directory ${BM_PKG_DIR}/icons/scalable
  COMMAND bmforge --icon 256 ${BM_PKG_DIR}/icons/scalable/bmdemo.svg
  DEPENDS bmforge
  COMMENT "Drawing the scalable icon")

add_custom_target(packaging_files ALL DEPENDS
  ${BM_PKG_DIR}/bmdemo.6.gz ${BM_PKG_DIR}/bmforge.6.gz
  ${BM_PKG_DIR}/completions/bmdemo ${BM_PKG_DIR}/changelog.Debian.gz ${BM_ICON_FILES})

# The pictures the metainfo's screenshots name, for publishing at BM_SCREENSHOT_URL (not
# installed): cmake --build build --target screenshots writes them into build/screenshots/.
add_custom_target(screenshots
  COMMAND ${CMAKE_COMMAND} -DBMDEMO=$<TARGET_FILE:bmdemo> -DDATA=${BM_DATA_DIR}
          -DOUT=${CMAKE_BINARY_DIR}/screenshots -P ${BM_PKG_SRC}/screenshots.cmake
  DEPENDS bmdemo forge_data
  COMMENT "Taking the screenshots into ${CMAKE_BINARY_DIR}/screenshots")

# ---- Install rules ---------------------------------------------------------------------------

# The programs go to bin/; the Debian package puts them in /usr/games, as Debian's policy wants
# for section 6 (the data set is found from there the same way, in ../share/bmdemo/data). The
# package takes the component "games" in place of "programs" (see CPACK_COMPONENTS_ALL).
install(TARGETS bmdemo bmforge RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR} COMPONENT programs)
install(TARGETS bmdemo bmforge RUNTIME DESTINATION games COMPONENT games EXCLUDE_FROM_ALL)
install(DIRECTORY ${BM_DATA_DIR}/ DESTINATION ${CMAKE_INSTALL_DATADIR}/bmdemo/data
        PATTERN ".stamp" EXCLUDE)
install(FILES ${BM_PKG_DIR}/bmdemo.6.gz ${BM_PKG_DIR}/bmforge.6.gz
        DESTINATION ${CMAKE_INSTALL_MANDIR}/man6)
install(FILES ${BM_PKG_SRC}/bmdemo.desktop DESTINATION ${CMAKE_INSTALL_DATADIR}/applications)
install(FILES ${BM_PKG_DIR}/${BM_APPSTREAM_ID}.metainfo.xml
        DESTINATION ${CMAKE_INSTALL_DATADIR}/metainfo)
foreach(size ${BM_ICON_SIZES})
  install(FILES ${BM_PKG_DIR}/icons/${size}x${size}/bmdemo.png
          DESTINATION ${CMAKE_INSTALL_DATADIR}/icons/hicolor/${size}x${size}/apps)
endforeach()
install(FILES ${BM_PKG_DIR}/icons/scalable/bmdemo.svg
        DESTINATION ${CMAKE_INSTALL_DATADIR}/icons/hicolor/scalable/apps)
install(FILES ${BM_PKG_DIR}/completions/bmdemo ${BM_PKG_DIR}/completions/bmforge
        DESTINATION ${CMAKE_INSTALL_DATADIR}/bash-completion/completions)
install(FILES ${BM_PKG_DIR}/copyright ${BM_PKG_DIR}/changelog.Debian.gz
        DESTINATION ${CMAKE_INSTALL_DOCDIR})

# ---- The Debian package ----------------------------------------------------------------------

set(CPACK_PACKAGE_NAME bmdemo)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_CONTACT "bmdemo developers <${BM_CONTACT_EMAIL}>")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "1994 VGA demo with tracker music, played again")
set(CPACK_DEBIAN_PACKAGE_DESCRIPTION
    "bmdemo re-creates a PC demo of 1994: a show for VGA 320x200 in 256 colours
with music in the DMF tracker format and twelve visual parts timed by cues
inside the music. It runs on an emulated PC with a virtual clock: in a window
with sound, or headless, frame-exact, into a video, a WAV file or snapshots.
All of its pictures, fonts, palettes and music are made by its own code, the
asset forge bmforge, which is included.")
set(CPACK_GENERATOR DEB)
# One package of everything but the programs in bin/: they come from the component "games".
set(CPACK_DEB_COMPONENT_INSTALL ON)
set(CPACK_COMPONENTS_GROUPING ALL_COMPONENTS_IN_ONE)
set(CPACK_COMPONENTS_ALL Unspecified games)
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_STRIP_FILES ON)
set(CPACK_DEBIAN_PACKAGE_RELEASE ${BM_DEBIAN_REVISION})
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION games)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
# The libraries (SDL2, libopenmpt, libpng, the C++ runtime) as dpkg-shlibdeps finds them in the
# binaries; ffmpeg is run only for --record.
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_DEBIAN_PACKAGE_RECOMMENDS ffmpeg)
set(CPACK_DEBIAN_COMPRESSION_TYPE xz)
set(CPACK_DEBIAN_PACKAGE_CONTROL_STRICT_PERMISSION ON)
include(CPack)

# ---- The test of an installed copy -----------------------------------------------------------

if(BM_BUILD_TESTS)
  add_test(NAME install
           COMMAND bash ${BM_PKG_SRC}/test_install.sh ${CMAKE_BINARY_DIR} ${CMAKE_SOURCE_DIR}
                   ${BM_APPSTREAM_ID})
  set_tests_properties(install PROPERTIES LABELS install TIMEOUT 900)
endif()
