# The program's layers, one library each, for the native build (CMakeLists.txt) and the browser
# build (host/web/web.cmake). Each arrow of the tree is a link, and each layer compiles against an
# include view of its own (a folder of links in the build tree) that holds only its own headers
# and those of the layers below it, so that an include that runs up or sideways fails to build:
#
#   bmbase      base/                                  header-only
#   bmplatform  platform/ (with libopenmpt)            -> bmbase
#   bmshow      runtime/ video/ assets/ music/ vector/ parts/ show/
#                                                      -> bmplatform, seeing only its seam:
#                                                         pc.h, dos.h, player/player.h
#   bmhostcore  host/ options, session, transport, captures without outside libraries, the
#               keys (input/), the on-screen display (osd/) and what carries out the keys'
#               actions on the volume and the display (playback/)
#                                                      -> bmshow, bmplatform (both halves)
#   bmhost      host/ the native host: window (SDL2), PNG and snapshots (libpng), video (ffmpeg),
#               signals, the entry (host.cpp) and the check of the output paths
#                                                      -> bmhostcore
#   (browser)   host/web/: bmdemo-node and the page    -> bmhostcore (web.cmake)
#
# Before including this file the caller defines BM_OPENMPT (the libopenmpt to link) and
# BM_XXHASH_INCLUDE_DIR (the folder of the header-only xxhash.h).

set(BM_SRC ${CMAKE_SOURCE_DIR}/src)
set(BM_VIEWS ${CMAKE_BINARY_DIR}/include-views)

# bm_include_view(TARGET DIRS dir... FILES file...): gives TARGET (privately) an include root
# in which only the named folders and headers of src/ can be found, by the same paths as in
# src/ ("platform/pc.h").
# A configure may run while a build or a test reads the views (the browser build configures the
# native one): a view is brought up to date link by link, never taken down and made again, so that
# no header it holds is ever missing.
function(bm_include_view target)
  cmake_parse_arguments(PARSE_ARGV 1 view "" "" "DIRS;FILES")
  set(root ${BM_VIEWS}/${target})
  set(wanted)
  foreach(item IN LISTS view_DIRS view_FILES)
    set(link ${root}/${item})
    list(APPEND wanted ${link})
    if(IS_SYMLINK ${link})
      file(READ_SYMLINK ${link} points_to)
      if(points_to STREQUAL ${BM_SRC}/${item})
        continue()
      endif()
    endif()
    file(REMOVE_RECURSE ${link})  # something else in its place
    get_filename_component(parent ${link} DIRECTORY)
    file(MAKE_DIRECTORY ${parent})
    file(CREATE_LINK ${BM_SRC}/${item} ${link} SYMBOLIC)
  endforeach()
  # What the lists no longer name goes (the links are not followed).
  file(GLOB_RECURSE present LIST_DIRECTORIES true ${root}/*)
  foreach(path IN LISTS present)
    if(IS_SYMLINK ${path} AND NOT path IN_LIST wanted)
      file(REMOVE ${path})
    endif()
  endforeach()
  target_include_directories(${target} PRIVATE ${root})
endfunction()

# bm_sources(VAR dir...): the .cpp files under the folders of src/.
function(bm_sources var)
  set(globs)
  foreach(dir IN LISTS ARGN)
    list(APPEND globs ${BM_SRC}/${dir}/*.cpp)
  endforeach()
  file(GLOB_RECURSE found CONFIGURE_DEPENDS ${globs})
  set(${var} ${found} PARENT_SCOPE)
endfunction()

set(BM_SHOW_DIRS runtime video assets music vector parts show)

add_library(bmbase INTERFACE)

bm_sources(BM_PLATFORM_SOURCES platform)
add_library(bmplatform STATIC ${BM_PLATFORM_SOURCES})
bm_include_view(bmplatform DIRS base platform)
target_link_libraries(bmplatform PUBLIC bmbase PRIVATE ${BM_OPENMPT})

bm_sources(BM_SHOW_SOURCES ${BM_SHOW_DIRS})
add_library(bmshow STATIC ${BM_SHOW_SOURCES})
bm_include_view(bmshow DIRS base ${BM_SHOW_DIRS}
                FILES platform/pc.h platform/dos.h platform/player/player.h)
target_link_libraries(bmshow PUBLIC bmplatform)
target_compile_definitions(bmshow PRIVATE BM_CONTACT_EMAIL="${BM_CONTACT_EMAIL}")

# The native host's files: those that need an outside library, the signals, and the check of
# the output paths (which knows the snapshots' file names).
set(BM_NATIVE_HOST_SOURCES
  ${BM_SRC}/host/host.cpp ${BM_SRC}/host/interrupt.cpp ${BM_SRC}/host/output_paths.cpp
  ${BM_SRC}/host/capture/png.cpp ${BM_SRC}/host/capture/snapshots.cpp
  ${BM_SRC}/host/capture/video_recorder.cpp ${BM_SRC}/host/capture/verify.cpp
  ${BM_SRC}/host/capture/manifest.cpp)
bm_sources(BM_WINDOW_SOURCES host/window)
list(APPEND BM_NATIVE_HOST_SOURCES ${BM_WINDOW_SOURCES})

bm_sources(BM_HOST_CORE_SOURCES host)
list(FILTER BM_HOST_CORE_SOURCES EXCLUDE REGEX "/src/host/(web|window)/")
list(REMOVE_ITEM BM_HOST_CORE_SOURCES ${BM_NATIVE_HOST_SOURCES})
add_library(bmhostcore STATIC ${BM_HOST_CORE_SOURCES})
file(GLOB BM_HOST_CORE_HEADERS RELATIVE ${BM_SRC} CONFIGURE_DEPENDS ${BM_SRC}/host/*.h)
list(REMOVE_ITEM BM_HOST_CORE_HEADERS host/host.h host/interrupt.h host/output_paths.h)
bm_include_view(bmhostcore DIRS base platform ${BM_SHOW_DIRS} host/transport host/capture host/input
                host/osd host/playback FILES ${BM_HOST_CORE_HEADERS})
target_include_directories(bmhostcore PRIVATE ${BM_XXHASH_INCLUDE_DIR})
target_link_libraries(bmhostcore PUBLIC bmshow bmplatform)
target_compile_definitions(bmhostcore PRIVATE BM_VERSION="${PROJECT_VERSION}")
