#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-2.0-or-later
# A session played live in the desktop window (under Xvfb, keys typed by xdotool) and
# recorded with --record replays headless into exactly the same end: the same state dump,
# the same tone log and the same screen, even into a folder whose best score has changed
# since (the recording keeps the one it started with), and without writing that folder.
#
# Run by ctest as: bash tests/replay.sh <boppler> <source dir> <build dir>
# Exit 77 (skipped) when Xvfb or xdotool is missing or the data folder is incomplete.
set -u
. "$2/tests/lib/game.sh"
BOPPLER=$(absolute "$1")
SOURCE=$2
require_tools Xvfb xdotool
. "$SOURCE/tests/lib/datafiles.sh"
require_data_files "$SOURCE/data"
. "$SOURCE/tests/lib/checks.sh"
. "$SOURCE/tests/lib/xvfb.sh"

WORK=$(mktemp -d)
xvfb=""
trap '[ -n "$xvfb" ] && kill "$xvfb" 2>/dev/null; rm -rf "$WORK"' EXIT
start_xvfb 1024x768 || { fail "Xvfb did not start"; summary ""; }
export SDL_AUDIODRIVER=dummy SDL_RENDER_DRIVER=software

# The live session, played and recorded; it must quit, and have recorded its keys and the
# best score it started with. Without all that there is nothing to replay.
live() {
    cp -r "$SOURCE/data" "$WORK/live"
    "$BOPPLER" --data "$WORK/live" --record "$WORK/session.keys" --dump-state "$WORK/live.json" \
        --tone-log "$WORK/live.tones" --screenshot "$WORK/live.png" 2>"$WORK/live.err" &
    local game=$! window status
    if ! window=$(game_window "$game"); then
        fail "no window"
        cat "$WORK/live.err"
        return 1
    fi
    xdotool windowactivate --sync "$window" 2>/dev/null || xdotool windowfocus "$window"
    sleep 0.5
    # Title, then a little of stage 1: turns, a speed change, a pause, and quit.
    local key
    for key in space Left Up Right minus Down P x p Left Up q; do
        xdotool key --window "$window" "$key"
        sleep 0.7
    done
    wait "$game"
    status=$?
    [ "$status" -eq 0 ] || { fail "live run ended with $status"; cat "$WORK/live.err"; return 1; }
    [ "$(field exit "$WORK/live.json")" = '"quit"' ] || { fail "live run did not quit"; return 1; }
    [ "$(grep -vc '^#' "$WORK/session.keys")" -ge 10 ] || { fail "keys not recorded"; cat "$WORK/session.keys"; return 1; }
    grep -q '^# best score ' "$WORK/session.keys" || { fail "no best score recorded"; cat "$WORK/session.keys"; return 1; }
    pass "the live session quit, its keys and best score recorded"
}

# The replay, into a copy of the data whose best score has changed since.
replay() {
    cp -r "$SOURCE/data" "$WORK/replay"
    printf '987654\r\n' >"$WORK/replay/hiscore.bpl"
    find "$WORK/replay" -printf "%p %s %T@\n" | sort >"$WORK/replay.before"
    "$BOPPLER" --replay "$WORK/session.keys" --data "$WORK/replay" --dump-state "$WORK/replay.json" \
        --tone-log "$WORK/replay.tones" --screenshot "$WORK/replay.png" || { fail "replay failed"; return 1; }
    local f same=1
    for f in json tones png; do
        cmp -s "$WORK/live.$f" "$WORK/replay.$f" || { fail "replay differs in .$f"; same=0; }
    done
    if [ $same = 1 ]; then
        pass "replay matches the live session"
    else
        diff "$WORK/live.json" "$WORK/replay.json"
        cat "$WORK/session.keys"
    fi
    find "$WORK/replay" -printf "%p %s %T@\n" | sort | cmp -s - "$WORK/replay.before" &&
        pass "the replay wrote nothing into its data folder" || fail "the replay wrote into its data folder"
}

live && replay
summary "replay matches the live session"
