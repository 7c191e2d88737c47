# SPDX-License-Identifier: GPL-2.0-or-later
# The release inputs: the addresses of packaging/release.conf, as the variables
# BOPPLER_RELEASE_HOMEPAGE, _BUGS, _SCREENSHOTS and _MAINTAINER. A cache variable given on
# the command line wins over the file's line; both empty, the address is left out.
set(boppler_release_conf "${CMAKE_SOURCE_DIR}/packaging/release.conf")
set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS "${boppler_release_conf}")
file(STRINGS "${boppler_release_conf}" boppler_conf_lines REGEX "^[a-z]+[ \t]*=")
foreach(line IN LISTS boppler_conf_lines)
  string(REGEX MATCH "^([a-z]+)[ \t]*=[ \t]*(.*[^ \t])?[ \t]*$" _ "${line}")
  set(boppler_conf_${CMAKE_MATCH_1} "${CMAKE_MATCH_2}")
endforeach()

foreach(input homepage bugs screenshots maintainer)
  string(TOUPPER "BOPPLER_RELEASE_${input}" name)
  set(${name} "" CACHE STRING "Release input '${input}' (default: packaging/release.conf's line)")
  if("${${name}}" STREQUAL "")
    set(${name} "${boppler_conf_${input}}")
  endif()
  if(input STREQUAL "maintainer")
    set(pattern "^[^<>@]*[^ <>@] <[^<>@ ]+@[^<>@ ]+\\.[^<>@ ]+>$")
    set(form "Name <address>")
  else()
    set(pattern "^https?://[^ ]+$")
    set(form "an http:// or https:// address")
  endif()
  if(NOT "${${name}}" STREQUAL "" AND NOT "${${name}}" MATCHES "${pattern}")
    message(FATAL_ERROR "release input '${input}' is '${${name}}', not ${form} (packaging/release.conf or -D${name})")
  endif()
endforeach()

# The values as this build has them, in a file that changes only when they do: what is
# made from them depends on it, so that a changed input makes them again.
set(boppler_release_inputs "${CMAKE_BINARY_DIR}/release-inputs.txt")
file(CONFIGURE OUTPUT "${boppler_release_inputs}" CONTENT
  "homepage = ${BOPPLER_RELEASE_HOMEPAGE}\nbugs = ${BOPPLER_RELEASE_BUGS}\nscreenshots = ${BOPPLER_RELEASE_SCREENSHOTS}\nmaintainer = ${BOPPLER_RELEASE_MAINTAINER}\n")
