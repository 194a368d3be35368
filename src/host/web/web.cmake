# The browser build (configured with emcmake): the show's core compiled to WebAssembly, with
#   bmdemo-node  the headless host under Node (node_main.cpp; reads and writes the real file
#                system), and
#   bmdemo       the page's .js/.wasm pair (web_main.cpp), with the data set packed in.
# BM_OPENMPT_WEB is the install prefix of a libopenmpt built with the same emscripten;
# BM_WEB_DATA the forged data set to pack into the page.
set(BM_OPENMPT_WEB "" CACHE PATH "libopenmpt built with emscripten (install prefix)")
set(BM_WEB_DATA "" CACHE PATH "the data set packed into the page")
if(NOT EXISTS "${BM_OPENMPT_WEB}/lib/libopenmpt.a")
  message(FATAL_ERROR "BM_OPENMPT_WEB must name a libopenmpt built with emscripten")
endif()

# xxHash is header-only here; copy Debian's header so that no other system header is reachable.
find_file(BM_XXHASH_HEADER xxhash.h PATHS /usr/include NO_CMAKE_FIND_ROOT_PATH REQUIRED)
configure_file(${BM_XXHASH_HEADER} ${CMAKE_BINARY_DIR}/xxhash/xxhash.h COPYONLY)

add_compile_options(-fexceptions)

# The program's layers (src/layers.cmake): the platform, the show and the host core, which need
# no library the browser lacks. The native host (SDL2, libpng, ffmpeg, signals) is not built.
add_library(bm_openmpt_web INTERFACE)
target_include_directories(bm_openmpt_web INTERFACE ${BM_OPENMPT_WEB}/include)
target_link_libraries(bm_openmpt_web INTERFACE ${BM_OPENMPT_WEB}/lib/libopenmpt.a)
set(BM_OPENMPT bm_openmpt_web)
set(BM_XXHASH_INCLUDE_DIR ${CMAKE_BINARY_DIR}/xxhash)
include(${CMAKE_SOURCE_DIR}/src/layers.cmake)
target_link_options(bmhostcore PUBLIC -fexceptions -sALLOW_MEMORY_GROWTH=1 -sINITIAL_MEMORY=64MB)

# The browser host sees the whole of src/ (it is the top layer, as the native host is). Both
# programs share their command line, the console and the unpaced run (web_host.cpp).
add_library(bmwebhost STATIC ${CMAKE_SOURCE_DIR}/src/host/web/web_host.cpp)
target_include_directories(bmwebhost PUBLIC ${CMAKE_SOURCE_DIR}/src)
target_link_libraries(bmwebhost PUBLIC bmhostcore)

add_executable(bmdemo-node ${CMAKE_SOURCE_DIR}/src/host/web/node_main.cpp)
target_link_libraries(bmdemo-node PRIVATE bmwebhost)
# The objects are optimised already; a light link-time pass keeps the test's build short.
target_link_options(bmdemo-node PRIVATE -sNODERAWFS=1 -sENVIRONMENT=node -sEXIT_RUNTIME=1 -O1)

add_executable(bmdemo ${CMAKE_SOURCE_DIR}/src/host/web/web_main.cpp
                      ${CMAKE_SOURCE_DIR}/src/host/web/page_backend.cpp)
target_link_libraries(bmdemo PRIVATE bmwebhost)
# A factory (createBmdemo): the page makes a fresh instance to play the show again after its end
# (a seek replays in the running instance).
target_link_options(bmdemo PRIVATE -sASYNCIFY=1 -sASYNCIFY_STACK_SIZE=1048576 -sENVIRONMENT=web
  -sEXIT_RUNTIME=1 -sMODULARIZE=1 -sEXPORT_NAME=createBmdemo
  --preload-file ${BM_WEB_DATA}@/data --exclude-file ${BM_WEB_DATA}/.stamp)
set_target_properties(bmdemo PROPERTIES LINK_DEPENDS "${BM_WEB_DATA}/.stamp")
