#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-2.0-or-later
# Builds BOPPLER's browser page with emscripten and plays it in Debian's chromium, headless,
# driven by playwright-core (tests/web/browser_test.mjs): the canvas and the tone log after
# scripted keys must equal the headless runner's after the same keys on the same data, the
# best score must survive a reload, a failed store must be the game's own report, real
# keys must play, leaving the page in play must save the best score, and there must be no
# console error and no request beyond the page's own files. Games played with real keys
# (a held arrow repeating) and on a touch screen (a tap, swipes) must replay exactly on the
# headless runner.
#
# Run by ctest as: bash tests/web.sh <boppler> <source dir> <build dir>
# Exit 77 (skipped) only when emscripten, chromium, node or npm is missing, or npm cannot
# install playwright-core. KEEP_WORK=1 keeps the work folder.
set -u

absolute() { (cd "$(dirname "$1")" && echo "$(pwd)/$(basename "$1")"); }
BOPPLER=$(absolute "$1")
SOURCE=$(cd "$2" && pwd)
BUILD=$(absolute "$3")
# Debian's emscripten finds its JavaScript modules (acorn) here, and works offline.
export NODE_PATH=${NODE_PATH:-/usr/share/nodejs}
PLAYWRIGHT_VERSION=1.66.1
CHROMIUM=${BOPPLER_CHROMIUM:-$(command -v chromium || true)}

for tool in emcmake emcc node npm python3; do
    if ! command -v "$tool" >/dev/null 2>&1; then
        echo "$tool is not installed: skipped"
        exit 77
    fi
done
if [ -z "$CHROMIUM" ] || [ ! -x "$CHROMIUM" ]; then
    echo "chromium is not installed: skipped"
    exit 77
fi

WEB_BUILD=$BUILD/web-build
echo "== building the page in $WEB_BUILD"
if ! emcmake cmake -S "$SOURCE" -B "$WEB_BUILD" -DBOPPLER_WEB=ON -DBOPPLER_WERROR=ON \
        -DCMAKE_BUILD_TYPE=Release >"$BUILD/web-configure.log" 2>&1; then
    cat "$BUILD/web-configure.log"
    echo "FAIL: the browser build does not configure"
    exit 1
fi
if ! cmake --build "$WEB_BUILD" -j"${BOPPLER_WEB_JOBS:-8}"; then
    echo "FAIL: the browser build does not build"
    exit 1
fi

NODE_DIR=$BUILD/web-test-node
if [ ! -f "$NODE_DIR/node_modules/playwright-core/package.json" ] ||
   ! grep -q "\"version\": \"$PLAYWRIGHT_VERSION\"" "$NODE_DIR/node_modules/playwright-core/package.json"; then
    echo "== installing playwright-core $PLAYWRIGHT_VERSION from the npm registry"
    mkdir -p "$NODE_DIR"
    # playwright-core brings no browser of its own; the test drives Debian's chromium.
    if ! (cd "$NODE_DIR" && npm install --no-audit --no-fund --no-save --loglevel=error \
            "playwright-core@$PLAYWRIGHT_VERSION"); then
        echo "npm cannot install playwright-core: skipped"
        exit 77
    fi
fi

WORK=$(mktemp -d "$BUILD/web-test.XXXXXX")
cleanup() {
    if [ "${KEEP_WORK:-}" = "" ]; then rm -rf "$WORK"; else echo "work folder: $WORK"; fi
}
trap cleanup EXIT
REF=$WORK/ref
mkdir -p "$REF"
cp -r "$SOURCE/data" "$WORK/data"

# The runner's side of each scenario, on the data the page packs.
reference() {  # NAME [runner options...]
    local name=$1
    shift
    if ! "$BOPPLER" --headless --data "$WORK/data" --keys "$REF/$name.keys" --clock 43200 \
            --screenshot "$REF/$name.png" --tone-log "$REF/$name.tones" "$@"; then
        echo "FAIL: the headless runner failed on $name"
        exit 1
    fi
}
cp "$SOURCE/tests/golden/gameover-quit.keys" "$REF/gameover-quit.keys"
reference gameover-quit
best=$(tr -d '\r\n ' <"$WORK/data/hiscore.bpl")
printf '# nothing pressed: the title screen shows the best score\n' >"$REF/reload-title.keys"
reference reload-title --max-seconds 3
printf '1.3 space\n3 Q\n' >"$REF/store-full.keys"
cp "$REF/store-full.keys" "$REF/store-denied.keys"
cat >"$REF/scenarios.json" <<JSON
[
  {"name": "gameover-quit", "clock": 43200, "hiscore": $best},
  {"name": "reload-title", "clock": 43200, "maxSeconds": 3, "hiscore": $best},
  {"name": "store-full", "clock": 43200, "maxSeconds": 6, "storageFailure": "QuotaExceededError",
   "expectError": "Disk full"},
  {"name": "store-denied", "clock": 43200, "maxSeconds": 6, "storageFailure": "SecurityError",
   "expectError": "Permission denied"}
]
JSON

# ES modules find their packages beside the script, not through NODE_PATH.
cp "$SOURCE/tests/web/browser_test.mjs" "$NODE_DIR/browser_test.mjs"
echo "== playing the page in $CHROMIUM"
cp -r "$SOURCE/data" "$WORK/hand-data"
BOPPLER_CHROMIUM=$CHROMIUM node "$NODE_DIR/browser_test.mjs" "$WEB_BUILD/web" "$REF" "$BOPPLER" "$WORK/hand-data"
