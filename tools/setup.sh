#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-2.0-or-later
# Installs the Debian packages that building, playing and testing BOPPLER need.
# Usage: tools/setup.sh [play|web|docs|test]   (default: test, which is a superset of the others)
set -euo pipefail
what=${1:-test}
play_packages=(g++ cmake libinih-dev make libsdl2-dev libx11-dev libxext-dev
               libpulse-dev pkg-config
               zlib1g-dev)
# The browser page: emscripten and the nodejs its tools run on; python3 serves the page,
# gzip and brotli make the compressed copies it serves.
web_packages=(cmake make emscripten nodejs python3 gzip brotli)
# tools/render-docs.sh's shot of the game in a terminal.
docs_packages=(xterm xvfb xdotool imagemagick fonts-dejavu-core)
test_packages=(libgtest-dev libgmock-dev libbenchmark-dev xvfb xdotool x11-utils imagemagick tmux
               clang libclang-rt-14-dev
               appstream
               chromium
               firefox-esr
               webkit2gtk-driver
               desktop-file-utils
               dpkg-dev
               lintian
               man-db
               bash-completion
               pulseaudio
               pulseaudio-utils
               xdg-user-dirs)
case "$what" in
  play) packages=("${play_packages[@]}") ;;
  web) packages=("${web_packages[@]}") ;;
  docs) packages=("${play_packages[@]}" "${docs_packages[@]}") ;;
  *) packages=("${play_packages[@]}" "${web_packages[@]}" "${docs_packages[@]}" "${test_packages[@]}") ;;
esac
# The browser test installs its drivers (playwright-core, puppeteer-core,
# selenium-webdriver) with npm. A machine whose node did not come
# from Debian usually brings its own npm, which Debian's npm package would conflict with.
if [ "$what" = test ] && ! command -v npm >/dev/null 2>&1; then
  packages+=(npm)
fi

missing=()
for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done
[ ${#missing[@]} -eq 0 ] && exit 0

sudo=""
[ "$(id -u)" -ne 0 ] && sudo="sudo"
echo "Installing: ${missing[*]}"
$sudo apt-get update -qq
DEBIAN_FRONTEND=noninteractive $sudo apt-get install -y -qq "${missing[@]}"
