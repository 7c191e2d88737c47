#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-2.0-or-later
# Builds BOPPLER's browser page with emscripten and plays it in Debian's three engines:
# chromium (driven by playwright-core), firefox-esr (puppeteer-core over WebDriver BiDi),
# both headless, and WebKit (selenium-webdriver with WebKitWebDriver and its MiniBrowser,
# under Xvfb); tests/web/browser_test.mjs says what each must do. In short: the canvas and
# the tone log after scripted keys must equal the headless runner's, also with a spell
# hidden in the middle, which must hold the game; the best score must survive a reload,
# and storage that fails must leave the game playing. In chromium also the keyboard, the
# sound's rests, touch and the touch buttons, a gamepad, every failure to load, the
# manifest and offline play, and the saves of pages side by side or closing. Sessions
# played by real input must replay exactly on the headless runner. In every engine the
# stage editor draws a stage, plays it (as the runner plays it), undoes and saves it as
# tests/web/fixtures/drawn.bpl, and shows the checker's words on a stage with a dot walled
# off. In every engine runs too: a desktop link and a run played in the page are watched
# (pause, speeds, jumps) to the picture the runner's --screenshot gives, the page's saved
# recording passes --verify, and a link on other data is refused. The page's icons must be
# what bopasset makes of the mascot.
#
# Run by ctest as: bash tests/web.sh <boppler> <source dir> <build dir>
# Exit 77 (skipped) only when emscripten, a browser, node or npm is missing, or npm cannot
# install the drivers. BOPPLER_WEB_ENGINES picks engines (default chromium,firefox,webkit).
# KEEP_WORK=1 keeps the work folder.
set -u

. "$2/tests/lib/game.sh"
BOPPLER=$(absolute "$1")
SOURCE=$(cd "$2" && pwd)
BUILD=$(absolute "$3")
# Debian's emscripten finds its JavaScript modules (acorn) here, and works offline.
export NODE_PATH=${NODE_PATH:-/usr/share/nodejs}
ENGINES=${BOPPLER_WEB_ENGINES:-chromium,firefox,webkit}
export BOPPLER_CHROMIUM=${BOPPLER_CHROMIUM:-$(command -v chromium || true)}
export BOPPLER_FIREFOX=${BOPPLER_FIREFOX:-$(command -v firefox-esr || command -v firefox || true)}
export BOPPLER_WEBKIT_DRIVER=${BOPPLER_WEBKIT_DRIVER:-$(command -v WebKitWebDriver || true)}
export BOPPLER_MINIBROWSER=${BOPPLER_MINIBROWSER:-$(ls /usr/lib/*/webkit2gtk-4.1/MiniBrowser 2>/dev/null | head -1)}

require_tools emcmake emcc node npm python3
need() {  # ENGINE PATH WHAT
    case ",$ENGINES," in *",$1,"*) ;; *) return 0 ;; esac
    [ -n "$2" ] && [ -x "$2" ] || skip "$3 is not installed"
}
need chromium "$BOPPLER_CHROMIUM" chromium
need firefox "$BOPPLER_FIREFOX" firefox-esr
need webkit "$BOPPLER_WEBKIT_DRIVER" WebKitWebDriver
need webkit "$BOPPLER_MINIBROWSER" "WebKit's MiniBrowser"

# The page's icons are the mascot as bopasset draws it (tools/render-docs.sh makes them).
BOPASSET=$(dirname "$BOPPLER")/bopasset
for icon in "$SOURCE"/web/icons/icon-*.png; do
    size=$(basename "$icon" .png)
    size=${size#icon-}
    "$BOPASSET" icon "$SOURCE/data/boppler2.bpl" "$size" "$BUILD/web-icon.png" &&
        cmp -s "$icon" "$BUILD/web-icon.png" || { echo "FAIL: web/icons/$(basename "$icon") is not bopasset's icon of the mascot"; exit 1; }
done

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

# The drivers at the versions tests/web/package.json pins; none downloads a browser.
NODE_DIR=$BUILD/web-test-node
mkdir -p "$NODE_DIR"
if ! cmp -s "$SOURCE/tests/web/package.json" "$NODE_DIR/package.json"; then
    echo "== installing the browser drivers from the npm registry"
    cp "$SOURCE/tests/web/package.json" "$NODE_DIR/package.json"
    if ! (cd "$NODE_DIR" && PUPPETEER_SKIP_DOWNLOAD=1 npm install --no-audit --no-fund --loglevel=error); then
        rm -f "$NODE_DIR/package.json"
        skip "npm cannot install the browser drivers"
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
printf '# nothing pressed: the title screen shows the best score\n' >"$REF/reload-title.keys"
reference reload-title --max-seconds 3

# A stage pack made as a player makes one, played by the runner on data of its own (its
# best score kept there for the title after it), and the same pack with a stage broken,
# whose faults the desktop game says (after the pack's place) as the page must.
cp -r "$SOURCE/packs/twin-rooms" "$WORK/twin-rooms"
"$BOPASSET" pack "$WORK/twin-rooms" >/dev/null || { echo "FAIL: bopasset cannot pack packs/twin-rooms"; exit 1; }
cp -r "$SOURCE/data" "$WORK/pack-data"
printf '1.3 space\n1.3 right\n4 down\n7 left\n10 Q\n' >"$REF/pack-play.keys"
printf '# nothing pressed: the title shows the pack'"'"'s best score\n' >"$REF/pack-title.keys"
for name in pack-play:3600 pack-title:3; do
    "$BOPPLER" --headless --data "$WORK/pack-data" --pack "$WORK/twin-rooms.zip" --keys "$REF/${name%:*}.keys" \
        --clock 43200 --max-seconds "${name#*:}" --screenshot "$REF/${name%:*}.png" --tone-log "$REF/${name%:*}.tones" ||
        { echo "FAIL: the headless runner failed on ${name%:*}"; exit 1; }
done
mkdir "$WORK/broken"
cp "$WORK"/twin-rooms/*.bpl "$WORK"/twin-rooms/pack.ini "$WORK/broken/"
printf '1 2 3\r\n' >"$WORK/broken/level3.bpl"
(cd "$WORK/broken" && python3 -c '
import sys, zipfile
with zipfile.ZipFile(sys.argv[1], "w", zipfile.ZIP_DEFLATED) as z:
    for name in sys.argv[2:]: z.write(name)' "$WORK/broken-rooms.zip" pack.ini *.bpl)
"$BOPPLER" --headless --data "$WORK/pack-data" --pack "$WORK/broken-rooms.zip" 2>&1 >/dev/null |
    sed -n 's/^boppler: pack .*): //p' >"$REF/broken-pack.faults"
[ -s "$REF/broken-pack.faults" ] || { echo "FAIL: the desktop game finds no fault in the broken pack"; exit 1; }
cp "$WORK/twin-rooms.zip" "$WORK/broken-rooms.zip" "$REF/"

# ES modules find their packages beside the script, not through NODE_PATH.
cp "$SOURCE"/tests/web/*.mjs "$NODE_DIR/"
cp -r "$SOURCE/data" "$WORK/hand-data"
case ",$ENGINES," in
  *,webkit,*)
    . "$SOURCE/tests/lib/xvfb.sh"
    start_xvfb 1280x1024 || { echo "FAIL: no X display for WebKit"; exit 1; }
    trap 'kill $xvfb 2>/dev/null; cleanup' EXIT ;;
esac
echo "== playing the page in $ENGINES"
node "$NODE_DIR/browser_test.mjs" "$WEB_BUILD/web" "$REF" "$BOPPLER" "$WORK/hand-data" "$ENGINES" "$SOURCE"
