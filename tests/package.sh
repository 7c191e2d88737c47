#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-2.0-or-later
# The packages as a player gets them: builds the .deb and the .tar.gz with CPack, checks
# the .deb with lintian and its desktop entry, AppStream metainfo, manual pages and icons
# with their own validators, its versions and that it ships no placeholder address
# (tests/lib/deb.sh), unpacks it into a scratch root (dpkg -x) and plays scripted headless
# games from there with HOME and XDG_* in a scratch folder: the game's files come from the
# install, the high score lands in the player's folder, a modded level1.bpl there is the
# one played, and nothing in the install is written. Then the same from the build tree,
# which reads the repository's data/ and never writes it.
#
# Run by ctest as: bash tests/package.sh <boppler> <source dir> <build dir>
set -uo pipefail
BOPPLER=$1 SRC=$2 BUILD=$3
. "$SRC/tests/lib/game.sh"
require_tools cpack dpkg-deb lintian desktop-file-validate appstreamcli man identify
WORK=$(mktemp -d "${TMPDIR:-/tmp}/boppler-package-XXXXXX")
trap 'rm -rf "$WORK"' EXIT
. "$SRC/tests/lib/checks.sh"
. "$SRC/tests/lib/deb.sh"

# --- The packages ---------------------------------------------------------------------
if ! cpack --config "$BUILD/CPackConfig.cmake" -G "DEB;TGZ" -B "$WORK/pkg" >"$WORK/cpack.log" 2>&1; then
    cat "$WORK/cpack.log"
    fail "cpack could not make the packages"
    exit 1
fi
DEB=$(ls "$WORK"/pkg/boppler_*.deb)
TGZ=$(ls "$WORK"/pkg/boppler-*.tar.gz)
pass "cpack made $(basename "$DEB") and $(basename "$TGZ")"

ROOT=$WORK/root
dpkg -x "$DEB" "$ROOT"
share=$ROOT/usr/share
check_deb "$DEB" "$ROOT" "$WORK"
icons=0
for icon in "$share"/icons/hicolor/*/apps/org.boppler.Boppler.png; do
    size=$(basename "$(dirname "$(dirname "$icon")")")
    got=$(identify -format '%wx%h' "$icon")
    [ "$got" = "$size" ] || fail "icon in $size is $got"
    icons=$((icons + 1))
done
[ "$icons" -ge 4 ] && pass "$icons icon sizes, each as its folder says" || fail "only $icons icon sizes"

# --- Playing from the install -----------------------------------------------------------
GAME=$ROOT/usr/games/boppler
installed=$share/boppler
manifest() { (cd "$ROOT" && find . -printf '%p %m %s %T@\n' | sort && find . -type f -exec sha256sum {} + | sort); }
manifest >"$WORK/before"

# play HOME_NAME OUT_NAME: a scripted game, the player steering right along the bottom row
# and quitting, as a player whose home is $WORK/HOME_NAME.
printf '# stage 1, right along the bottom row, quit\n0.5 space\n1 right\n4 q\n' >"$WORK/game.keys"
play() {
    mkdir -p "$WORK/$1"
    env -u BOPPLER_DATA -u XDG_CONFIG_HOME -u XDG_PICTURES_DIR HOME="$WORK/$1" XDG_DATA_HOME="$WORK/$1/xdg-data" \
        "$GAME" --headless --keys "$WORK/game.keys" --dump-state "$WORK/$2.json" 2>"$WORK/$2.err"
}

if play fresh fresh; then pass "a first game from the install"; else fail "the first game: $(cat "$WORK/fresh.err")"; fi
player=$WORK/fresh/xdg-data/boppler
best=$(field hiScore "$WORK/fresh.json")
[ "${best:-0}" -gt 0 ] 2>/dev/null || fail "the game scored nothing, so the saved best score proves nothing"
if printf '%s\r\n' "$best" | cmp -s - "$player/hiscore.bpl"; then
    pass "the best score, $best, is in the player's folder \$XDG_DATA_HOME/boppler"
else
    fail "the player's hiscore.bpl is not \"$best\": $(ls -la "$player" 2>&1)"
fi
[ "$(ls "$player")" = hiscore.bpl ] && pass "the player's folder holds only the high score" ||
    fail "the player's folder holds $(ls "$player" | tr '\n' ' ')"

# A modded stage 1 in the player's folder, its second row without dots.
awk -F, 'BEGIN { OFS = "," } $2 == "2" { $2 = "0"; n++ } { print } END { print n > "/dev/stderr" }' \
    "$installed/level1.bpl" >"$player/level1.bpl" 2>"$WORK/removed"
if play fresh modded; then
    dots=$(field dotsLeft "$WORK/fresh.json") modded=$(field dotsLeft "$WORK/modded.json")
    if [ "$((dots - modded))" = "$(cat "$WORK/removed")" ]; then
        pass "the player's level1.bpl is the one played ($modded dots left, not $dots)"
    else
        fail "with the modded level1.bpl $modded dots are left, without it $dots; $(cat "$WORK/removed") were taken out"
    fi
else
    fail "the modded game: $(cat "$WORK/modded.err")"
fi

# The fatal report names both folders (in a copy of the install without level1.bpl).
mv "$player/level1.bpl" "$player/level1.bpl.off"
cp -a "$ROOT" "$WORK/broken"
rm "$WORK/broken/usr/share/boppler/level1.bpl"
GAME=$WORK/broken/usr/games/boppler play fresh missing
grep -qF "File not found (openForInput \"level1.bpl\"; searched $player, $WORK/broken/usr/share/boppler)" \
    "$WORK/missing.err" && pass "a missing file's report names both folders" || fail "the report: $(cat "$WORK/missing.err")"

manifest >"$WORK/after"
cmp -s "$WORK/before" "$WORK/after" && pass "nothing in the install was written" ||
    { fail "the install changed:"; diff "$WORK/before" "$WORK/after" | head; }

where=$(env -u BOPPLER_DATA HOME="$WORK/fresh" XDG_DATA_HOME="$WORK/fresh/xdg-data" "$GAME" --where)
echo "$where" | grep -qF "$installed" && echo "$where" | grep -qF "$player" && pass "--where names both folders" ||
    fail "--where says: $where"
packs=$(env -u BOPPLER_DATA HOME="$WORK/fresh" XDG_DATA_HOME="$WORK/fresh/xdg-data" "$GAME" --packs)
case "$packs" in
*"long-halls 1.0, by "*"twin-rooms 1.0, by "*) pass "--packs lists the example packs of the install" ;;
*) fail "--packs says: $packs" ;;
esac
env -u BOPPLER_DATA HOME="$WORK/fresh" XDG_DATA_HOME="$WORK/fresh/xdg-data" "$GAME" --headless --max-seconds 2 \
    --pack twin-rooms 2>"$WORK/pack.err" && pass "an example pack plays from the install" ||
    fail "the example pack: $(cat "$WORK/pack.err")"

# Built from a checkout of its own, both programs' --version name its commit after the version.
if [ "$(git -C "$SRC" rev-parse --show-toplevel 2>/dev/null)" = "$(cd "$SRC" && pwd -P)" ] &&
    describe=$(git -C "$SRC" describe --tags --always 2>/dev/null); then
    for program in boppler bopasset; do
        got=$("$ROOT/usr/games/$program" --version)
        case $got in
        "$program $(dpkg-deb -f "$DEB" Version) (git $describe"*) pass "$program --version: $got" ;;
        *) fail "$program --version says '$got', not the version and git $describe" ;;
        esac
    done
fi

# The .tar.gz unpacks anywhere: its program finds the files beside it.
mkdir -p "$WORK/tree" && tar -xzf "$TGZ" -C "$WORK/tree"
tree=$(ls -d "$WORK"/tree/boppler-*)
found=$(placeholders_in "$tree")
[ -z "$found" ] && pass "no placeholder address in the .tar.gz" || fail "placeholder addresses in: ${found//$'\n'/, }"
HOME="$WORK/fresh" "$tree/games/boppler" --where | grep -qF "$tree/share/boppler" &&
    pass "the unpacked .tar.gz finds its own files" || fail "the .tar.gz's program does not find share/boppler beside it"

# --- Playing from the build tree ----------------------------------------------------------
before=$(cd "$SRC/data" && sha256sum -- *)
GAME=$BOPPLER
if play built built; then
    [ -f "$WORK/built/xdg-data/boppler/hiscore.bpl" ] && pass "from the build tree: the best score in the player's folder" ||
        fail "from the build tree: no hiscore.bpl in the player's folder"
else
    fail "the game from the build tree: $(cat "$WORK/built.err")"
fi
[ "$before" = "$(cd "$SRC/data" && sha256sum -- *)" ] && pass "the repository's data/ is unchanged" ||
    fail "the game from the build tree changed data/"

summary "all package checks passed"
