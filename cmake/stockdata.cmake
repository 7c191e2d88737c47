# SPDX-License-Identifier: GPL-2.0-or-later
# The digests of the shipped data files, which a link to a run on them leaves out
# (platform/runlink.cpp), compiled into TARGET; made again whenever a data file changes.
# The desktop program and the browser's page both take them from data/ of the source, so
# that a link made by one names the same files as stock as the other.
function(boppler_stock_data target)
  file(GLOB files CONFIGURE_DEPENDS ${CMAKE_SOURCE_DIR}/data/*.bpl)
  set(BOPPLER_STOCK_ROWS "")
  foreach(file ${files})
    get_filename_component(name ${file} NAME)
    if(NOT name STREQUAL "hiscore.bpl")  # the player's, changing from game to game
      file(SHA256 ${file} digest)
      string(APPEND BOPPLER_STOCK_ROWS "    {\"${name}\", \"${digest}\"},\n")
    endif()
  endforeach()
  set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${files})
  configure_file(${CMAKE_SOURCE_DIR}/cmake/stockdata.cpp.in ${CMAKE_BINARY_DIR}/generated/stockdata.cpp @ONLY)
  target_sources(${target} PRIVATE ${CMAKE_BINARY_DIR}/generated/stockdata.cpp)
endfunction()
