# SPDX-License-Identifier: GPL-2.0-or-later
# The last step of the browser build (cmake/web.cmake), run as a script:
#
#     cmake -DOUT=build-web/web -DSRC=web [-DGZIP=gzip] [-DBROTLI=brotli] -P cmake/web-stamp.cmake
#
# The build's hash is that of every file the page loads; index.html, editor.html, sw.js
# and manifest.webmanifest are written from their sources in SRC with it (@BUILD@), so each
# file's address carries it (file?v=HASH) and a page never pairs an old .wasm with a new
# script. index.html and editor.html also get the program's sizes (@SIZES@) for its progress bar, sw.js
# the list of files it keeps (@FILES@). Last, every file that compresses gets .gz (and,
# with brotli, .br) copies beside it, to be sent as they are by a server that can.
cmake_minimum_required(VERSION 3.16)
foreach(var OUT SRC)
  if(NOT DEFINED ${var})
    message(FATAL_ERROR "web-stamp.cmake needs -D${var}=...")
  endif()
endforeach()

set(loaded boppler.js boppler.wasm boppler.data page.js runs.js load.js page.css preview.png)
# The stage editor beside the game (editor.html), and the stage codes both pages share.
list(APPEND loaded stage.js editor.js editor.css)
# The stage packs the page keeps.
list(APPEND loaded packs.js)
file(GLOB icons RELATIVE ${OUT} ${OUT}/icons/*.png)
list(SORT icons)
list(APPEND loaded ${icons})

# The hash covers the files as loaded and the manifest's source, which lists the icons.
set(hashes "")
foreach(name ${loaded})
  if(NOT EXISTS ${OUT}/${name})
    message(FATAL_ERROR "web-stamp.cmake: ${OUT}/${name} is missing")
  endif()
  file(SHA256 ${OUT}/${name} hash)
  string(APPEND hashes "${name} ${hash}\n")
endforeach()
file(SHA256 ${SRC}/manifest.webmanifest hash)
string(APPEND hashes "manifest ${hash}\n")
string(SHA256 build "${hashes}")
string(SUBSTRING ${build} 0 12 BUILD)

set(SIZES "")
foreach(name boppler.wasm boppler.js boppler.data)
  file(SIZE ${OUT}/${name} size)
  string(APPEND SIZES "${name}=${size} ")
endforeach()
string(STRIP "${SIZES}" SIZES)

set(FILES "")
foreach(name ${loaded} manifest.webmanifest)
  string(APPEND FILES "'${name}', ")
endforeach()
string(REGEX REPLACE ", $" "" FILES "${FILES}")

foreach(name index.html editor.html sw.js manifest.webmanifest)
  configure_file(${SRC}/${name} ${OUT}/${name} @ONLY)
endforeach()

# The compressed copies, made again only for a file that changed.
foreach(name boppler.js boppler.wasm boppler.data page.js runs.js load.js page.css index.html sw.js manifest.webmanifest
    stage.js editor.js editor.css editor.html packs.js)
  foreach(kind gz br)
    set(copy ${OUT}/${name}.${kind})
    if(EXISTS ${copy} AND NOT ${OUT}/${name} IS_NEWER_THAN ${copy})
      continue()
    endif()
    if(kind STREQUAL gz AND GZIP)
      execute_process(COMMAND ${GZIP} -9 -n -k -f ${OUT}/${name} RESULT_VARIABLE failed)
    elseif(kind STREQUAL br AND BROTLI)
      execute_process(COMMAND ${BROTLI} -q 11 -k -f ${OUT}/${name} RESULT_VARIABLE failed)
    else()
      continue()
    endif()
    if(failed)
      message(FATAL_ERROR "web-stamp.cmake: could not compress ${name}")
    endif()
  endforeach()
endforeach()
message(STATUS "The page's build is ${BUILD}")
