#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-2.0-or-later
# The layers of src/ depend one way only, as far as their #include lines show:
#   platform <- maze <- status <- play <- game <- app <- devices (devices/sdl, devices/terminal,
#   devices/web, the speaker in devices/speaker and what they share in devices/kit)
#   <- frontend (settings, command line, links), packs (stage packs and their zip archives)
#   and main.cpp
# A file includes nothing from a layer above its own, and from another game folder only
# that folder's public header; the game layers see the platform through platform.h alone;
# only the window device and the speaker's SDL output include SDL, only the speaker
# libpulse, and the terminal device nothing of SDL; the kit and the speaker include no
# device of their own. (The build checks the same at link time: each
# layer's library is linked whole with nothing above it.)
#
# Run by ctest as: bash tests/layers.sh <boppler> <source dir> <build dir>
set -u
SOURCE=$(cd "$2" && pwd)
cd "$SOURCE/src" || exit 1

rank() {
    case $1 in
    platform) echo 0 ;; maze) echo 1 ;; status) echo 2 ;; play) echo 3 ;; game) echo 4 ;;
    app) echo 5 ;; devices/kit | devices/speaker | devices/sdl | devices/terminal | devices/web) echo 6 ;;
    frontend | packs | main) echo 7 ;;
    *) echo 99 ;;
    esac
}
public_header() {
    case $1 in
    maze | status | play | game) echo "$1/$1.h" ;;
    app) echo "app/runner.h" ;;
    esac
}

. "$SOURCE/tests/lib/checks.sh"

while IFS= read -r file; do
    folder=$(dirname "$file")
    [ "$folder" = . ] && folder=main
    own=$(rank "$folder")
    [ "$own" = 99 ] && fail "$file: in no layer"
    while IFS= read -r header; do
        target=$(dirname "$header")
        their=$(rank "$target")
        if [ "$their" = 99 ]; then
            fail "$file includes $header, which is in no layer"
        elif [ "$their" -gt "$own" ]; then
            fail "$file ($folder) includes $header from the layer above it ($target)"
        elif [ "$target" != "$folder" ]; then
            public=$(public_header "$target")
            if [ -n "$public" ] && [ "$header" != "$public" ]; then
                fail "$file includes $header; outside $target only $public"
            fi
            if [ "$target" = platform ] && [ "$own" -ge 1 ] && [ "$own" -le 4 ] && [ "$header" != platform/platform.h ]; then
                fail "$file includes $header; the game layers see the platform through platform/platform.h"
            fi
        fi
    done < <(sed -n 's/^#include "\([^"]*\)".*/\1/p' "$file")
    if [ "$folder" = devices/terminal ] && grep -q '^#include "devices/sdl/' "$file"; then
        fail "$file includes the window device; the terminal builds without SDL"
    fi
    case $folder in devices/kit | devices/speaker)
        if grep -qE '^#include "devices/(sdl|terminal|web)/' "$file"; then
            fail "$file includes a device; $folder serves them all"
        fi
    esac
    if grep -qE '^#include <SDL' "$file" && [ "$folder" != devices/sdl ] && [ "$file" != devices/speaker/sdl_output.cpp ]; then
        fail "$file includes SDL; only the window device (devices/sdl) and the speaker's SDL output may"
    fi
    if grep -qE '^#include <pulse/' "$file" && [ "$folder" != devices/speaker ]; then
        fail "$file includes libpulse; only the speaker (devices/speaker) may"
    fi
done < <(find . -name '*.h' -o -name '*.cpp' | sed 's#^\./##' | sort)

if [ "$FAILURES" -gt 0 ]; then
    echo "$FAILURES include(s) against the layers"
    exit 1
fi
echo "every include runs down the layers"
