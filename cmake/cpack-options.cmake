# SPDX-License-Identifier: GPL-2.0-or-later
# Per-package settings, read by CPack as it makes each package.
# The .deb installs under /usr; the .tar.gz holds a tree to unpack anywhere
# (games/boppler finds ../share/boppler beside it).
if(CPACK_GENERATOR STREQUAL "TGZ")
  set(CPACK_PACKAGING_INSTALL_PREFIX "/")
  set(CPACK_PACKAGE_FILE_NAME "boppler-${CPACK_PACKAGE_VERSION}-linux-${CPACK_SYSTEM_PROCESSOR}")
endif()
