# SPDX-License-Identifier: GPL-2.0-or-later
# The browser build: the game compiled to WebAssembly with emscripten, played on the page
# in web/ through the browser device in src/devices/web/. Configure it in a build folder
# of its own:
#
#     emcmake cmake -S . -B build-web -DBOPPLER_WEB=ON && cmake --build build-web
#
# and serve build-web/web/ (tools/web.sh does all of it). Only the game and the browser
# device are built here; the desktop devices, tools and tests belong to the normal build.
set(BOPPLER_WEB_OUT ${CMAKE_BINARY_DIR}/web)
set(BOPPLER_WEB_SRC ${CMAKE_SOURCE_DIR}/src/devices/web)

# The game's layers and the devices' kit are the native build's libraries (CMakeLists.txt,
# with -fexceptions: the game unwinds with exceptions when it ends, and its waits yield to
# the browser through Asyncify, which emscripten's JavaScript exceptions work with). The
# PNG writer and the links stay out (screenshots and --link of the desktop program; they
# need zlib, which emscripten would have to download, and the page reads a link and a
# pack's archive with the browser's own DEFLATE), and so does the desktop program's front end (its settings file is
# read with the system's inih). The browser program is src/web_main.cpp on the browser
# device.
add_executable(boppler_web ${CMAKE_SOURCE_DIR}/src/web_main.cpp ${BOPPLER_WEB_SRC}/web_device.cpp)
target_link_libraries(boppler_web PRIVATE boppler_core boppler_kit)
# Stage packs: the desktop's reader and checks, with the browser's DEFLATE in place of
# zlib's (src/packs/deflate.h).
target_sources(boppler_web PRIVATE ${CMAKE_SOURCE_DIR}/src/packs/pack.cpp ${CMAKE_SOURCE_DIR}/src/packs/zip.cpp
  ${CMAKE_SOURCE_DIR}/src/packs/deflate_web.cpp)
# The stage editor's calls into the game's code (editor.html loads the same module).
target_sources(boppler_web PRIVATE ${CMAKE_SOURCE_DIR}/src/web_editor.cpp)
set_target_properties(boppler_web PROPERTIES
  OUTPUT_NAME boppler SUFFIX .js RUNTIME_OUTPUT_DIRECTORY ${BOPPLER_WEB_OUT})
# The game's files packed into the page; the benchmark packs a stage of its own. Each file
# is named, in sorted order: given the folder, emscripten's packager would take its files
# in the order the file system lists them, which differs from one machine to the next.
set(BOPPLER_WEB_DATA_DIR ${CMAKE_SOURCE_DIR}/data CACHE PATH "The data folder packed into the page")
file(GLOB BOPPLER_WEB_DATA LIST_DIRECTORIES false CONFIGURE_DEPENDS ${BOPPLER_WEB_DATA_DIR}/*)
set(BOPPLER_WEB_PRELOAD)
foreach(file ${BOPPLER_WEB_DATA})
  get_filename_component(name ${file} NAME)
  list(APPEND BOPPLER_WEB_PRELOAD "SHELL:--preload-file \"${file}@/pack/${name}\"")
endforeach()
target_link_options(boppler_web PRIVATE
  -fexceptions
  -sASYNCIFY -sASYNCIFY_STACK_SIZE=65536
  "-sASYNCIFY_IMPORTS=['boppler_sleep','boppler_refresh_for_lock']"
  -sALLOW_MEMORY_GROWTH=1
  -sENVIRONMENT=web
  -sEXIT_RUNTIME=0
  "-sEXPORTED_FUNCTIONS=['_main','_boppler_check_stage','_boppler_read_stage','_boppler_picture','_boppler_data_file','_boppler_solve_stage']"
  "-sEXPORTED_RUNTIME_METHODS=['ccall']"
  -lidbfs.js
  --js-library ${BOPPLER_WEB_SRC}/library.js
  --pre-js ${BOPPLER_WEB_SRC}/pre.js
  # The data folder as it is in the repository, read-only; start-up copies it beside the
  # saved best score.
  ${BOPPLER_WEB_PRELOAD})
set_property(TARGET boppler_web APPEND PROPERTY LINK_DEPENDS
  ${BOPPLER_WEB_SRC}/library.js ${BOPPLER_WEB_SRC}/pre.js)
# A change of the data folder must pack it again.
set_property(TARGET boppler_web APPEND PROPERTY LINK_DEPENDS ${BOPPLER_WEB_DATA})
# The packager names the pack with a random id (kept by its preload cache, which the page
# does not use); one made from the pack's bytes gives the same page from the same sources.
add_custom_command(TARGET boppler_web POST_BUILD
  COMMAND ${CMAKE_COMMAND} -DJS=${BOPPLER_WEB_OUT}/boppler.js -DDATA=${BOPPLER_WEB_OUT}/boppler.data
    -P ${CMAKE_CURRENT_LIST_DIR}/web-package-id.cmake VERBATIM)

# The page itself: its scripts, style and icons as they are, and the preview picture
# from the documentation.
file(GLOB BOPPLER_WEB_PAGE CONFIGURE_DEPENDS ${CMAKE_SOURCE_DIR}/web/*.js ${CMAKE_SOURCE_DIR}/web/*.css
  ${CMAKE_SOURCE_DIR}/web/icons/*.png)
list(FILTER BOPPLER_WEB_PAGE EXCLUDE REGEX "/sw\\.js$")
set(BOPPLER_WEB_PAGE_OUT)
foreach(file ${BOPPLER_WEB_PAGE} ${CMAKE_SOURCE_DIR}/docs/title1.png)
  file(RELATIVE_PATH name ${CMAKE_SOURCE_DIR}/web ${file})
  if(name MATCHES "^\\.\\./docs/title1\\.png$")
    set(name preview.png)
  endif()
  add_custom_command(OUTPUT ${BOPPLER_WEB_OUT}/${name}
    COMMAND ${CMAKE_COMMAND} -E copy ${file} ${BOPPLER_WEB_OUT}/${name}
    DEPENDS ${file} VERBATIM)
  list(APPEND BOPPLER_WEB_PAGE_OUT ${BOPPLER_WEB_OUT}/${name})
endforeach()
add_custom_target(boppler_web_page ALL DEPENDS ${BOPPLER_WEB_PAGE_OUT})

# Then the files that name the build: index.html, the service worker and the manifest get
# the hash of everything else, and every file a compressed copy beside it for servers that
# can send one (tools/web.sh does).
find_program(BOPPLER_GZIP gzip)
find_program(BOPPLER_BROTLI brotli)
add_custom_target(boppler_web_stamp ALL
  COMMAND ${CMAKE_COMMAND} -DOUT=${BOPPLER_WEB_OUT} -DSRC=${CMAKE_SOURCE_DIR}/web
    -DGZIP=${BOPPLER_GZIP} -DBROTLI=${BOPPLER_BROTLI} -P ${CMAKE_SOURCE_DIR}/cmake/web-stamp.cmake
  DEPENDS ${CMAKE_SOURCE_DIR}/cmake/web-stamp.cmake ${CMAKE_SOURCE_DIR}/web/index.html
    ${CMAKE_SOURCE_DIR}/web/sw.js ${CMAKE_SOURCE_DIR}/web/manifest.webmanifest
    ${CMAKE_SOURCE_DIR}/web/editor.html
  VERBATIM)
add_dependencies(boppler_web_stamp boppler_web boppler_web_page)
