#!/usr/bin/env bash
# Installs the Debian packages that building, playing and testing BOPPLER need.
# Usage: tools/setup.sh [play|test]   (default: test, which is a superset of play)
set -euo pipefail
what=${1:-test}
play_packages=(g++ cmake libinih-dev make libsdl2-dev
               zlib1g-dev)
test_packages=(libgtest-dev libgmock-dev libbenchmark-dev xvfb xdotool x11-utils imagemagick tmux
               clang libclang-rt-14-dev
               appstream
               desktop-file-utils
               dpkg-dev
               lintian
               man-db
               pulseaudio
               xdg-user-dirs)
packages=("${play_packages[@]}")
[ "$what" = test ] && packages+=("${test_packages[@]}")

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
