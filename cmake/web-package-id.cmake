# SPDX-License-Identifier: GPL-2.0-or-later
# Run after the browser build links (cmake/web.cmake): gives the pack in boppler.js the id
# made from boppler.data's bytes in place of the random one emscripten's packager drew.
#   cmake -DJS=.../boppler.js -DDATA=.../boppler.data -P cmake/web-package-id.cmake
cmake_minimum_required(VERSION 3.20)
file(SHA256 "${DATA}" hash)
string(REGEX REPLACE "^(........)(....)(....)(....)(............).*" "\\1-\\2-\\3-\\4-\\5" id "${hash}")
file(READ "${JS}" js)
string(REGEX REPLACE "\"package_uuid\":\"[0-9a-f-]+\"" "\"package_uuid\":\"${id}\"" changed "${js}")
if(NOT changed STREQUAL js)
  file(WRITE "${JS}" "${changed}")
endif()
