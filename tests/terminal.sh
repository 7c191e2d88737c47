#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-2.0-or-later
# Plays BOPPLER in the terminal device inside tmux and reads the picture back: stage 1,
# before and after the player's move, must be in the pane pixel for pixel as the game drew
# it (its own screenshot of the same moment), also after the pane is resized, and the
# terminal must be left exactly as it was found after "q", Ctrl+C,
# SIGTERM and SIGHUP. Outside a UTF-8 locale on the Linux console's TERM, the pane must hold
# nothing but ASCII and the same picture in sixteen colours.
#
# Run by ctest as: bash tests/terminal.sh <boppler> <source dir> <build dir>
# Exit 77 (skipped) when tmux is missing or the data folder is incomplete.
# BOPPLER_TEST_DATA=DIR plays another data folder than <source dir>/data.
set -u

BOPPLER=$1
SOURCE=$2
BUILD=$3
DATA=${BOPPLER_TEST_DATA:-$SOURCE/data}

. "$SOURCE/tests/lib/game.sh"
require_tools tmux

. "$SOURCE/tests/lib/datafiles.sh"
require_data_files "$DATA"

WORK=$(mktemp -d "$BUILD/terminal-test.XXXXXX")
. "$SOURCE/tests/lib/tmux.sh"
start_tmux terminal
cleanup() {
    stop_tmux
    if [ "${KEEP_WORK:-}" = "" ]; then rm -rf "$WORK"; fi
}
trap cleanup EXIT

# The checks read the picture back slowly on a loaded machine; on the shipped stage 1 the
# chaser could catch the player meanwhile and end the stage under them. This copy's stage 1
# walls the chaser off (the benchmarks play it for the same reason).
. "$SOURCE/tests/lib/stages.sh"
walled_stage "$DATA" "$WORK/data"
DATA=$WORK/data

. "$SOURCE/tests/lib/checks.sh"

# --- Reading the picture back ----------------------------------------------------------
#
# picturecheck (a test tool) reads a `tmux capture-pane -e` of the pane back into the 320 x
# 200 screen pixels its block characters and colours show, and either finds the picture up
# (terminal-up) or compares it, pixel for pixel, with the game's own screenshot of that
# moment (terminal). The moments compared are pauses: the pane is read while the game
# stands paused, and the session, recorded, is replayed headless to the middle of that
# pause with --screenshot. $CHECK_ARGS (--ascii, --basic) says how the pane shows it.
PICTURECHECK=$BUILD/picturecheck
[ -x "$PICTURECHECK" ] || { echo "FAIL: no $PICTURECHECK (build the tests first)"; exit 1; }

# --- Driving the game ----------------------------------------------------------------------

# start NAME COLUMNS ROWS: the game in a pane of that size, with its own copy of the data
# (its best score $HISCORE, when set), in a UTF-8 locale and 24-bit colour unless
# $GAME_ENV and $COLOUR_ARGS say otherwise, its session recorded in $WORK/NAME.keys.
# The pane records the terminal's modes before and after, and the game's exit status.
start() {
    local name=$1 columns=$2 rows=$3
    rm -rf "${WORK:?}/$name"
    cp -R "$DATA" "$WORK/$name"
    if [ -n "${HISCORE:-}" ]; then printf "$HISCORE" > "$WORK/$name/hiscore.bpl"; fi
    local run="$WORK/$name.run"
    cat > "$run" <<EOF
stty -a > '$WORK/$name.before'
env ${GAME_ENV:-LC_ALL=C.UTF-8} sh -c 'echo \$\$ > "$WORK/$name.pid"; exec "$BOPPLER" --terminal --mute ${COLOUR_ARGS---terminal-colours truecolor} ${MODE_ARGS:-} --data "$WORK/$name" --record "$WORK/$name.keys"'
echo \$? > '$WORK/$name.status'
stty -a > '$WORK/$name.after'
sleep 600
EOF
    tmux_ new-session -d -s "$name" -x "$columns" -y "$rows" "bash --norc --noprofile '$run'"
}

# picture_up NAME COLUMNS ROWS: the game's picture is in the pane.
picture_up() {
    capture "$1"
    "$PICTURECHECK" terminal-up "$WORK/$1.screen" "$2" "$3" ${CHECK_ARGS:-} >"$WORK/$1.up.log" 2>&1
}

# in_play NAME: after the space bar on the title screen (captured in $WORK/NAME.screen
# then), waits for the picture to change, and for the stage drawn after it.
in_play() {
    cp "$WORK/$1.screen" "$WORK/$1.title.screen"
    tmux_ send-keys -t "$1" Space
    left_title() { capture "$1"; ! cmp -s "$WORK/$1.screen" "$WORK/$1.title.screen"; }
    wait_for 15 left_title "$1"
    sleep 1
}

# paused NAME: sends the pause key and waits for the pane to hold still (two captures a
# second apart the same).
paused() {
    tmux_ send-keys -t "$1" P
    local tries
    for tries in 1 2 3 4 5 6 7 8 9 10; do
        sleep 1
        cp "$WORK/$1.screen" "$WORK/$1.before-screen" 2>/dev/null
        capture "$1"
        cmp -s "$WORK/$1.screen" "$WORK/$1.before-screen" && return 0
    done
    return 1
}

# replayed_to_pause NAME N: the recorded session of NAME replayed headless to the middle of
# its Nth pause (between its Nth "P" and the "p" after it), its screen in
# $WORK/NAME.pauseN.png and its state in $WORK/NAME.pauseN.json.
replayed_to_pause() {
    local name=$1 n=$2 middle
    middle=$(awk -v n="$n" '!/^#/ && $2 == "P" && !open { if (++count == n) { start = $1; open = 1 } ; next }
        !/^#/ && $2 == "p" && open { printf "%.6f", (start + $1) / 2; exit }' "$WORK/$name.keys")
    [ -n "$middle" ] || { echo "no pause $n in $WORK/$name.keys"; return 1; }
    "$BOPPLER" --replay "$WORK/$name.keys" --data "$WORK/$name" --max-seconds "$middle" \
        --screenshot "$WORK/$name.pause$n.png" --dump-state "$WORK/$name.pause$n.json"
}

# shows_screen NAME SCREEN COLUMNS ROWS PICTURE: the pane's capture SCREEN shows PICTURE.
shows_screen() {
    "$PICTURECHECK" terminal "$WORK/$2" "$WORK/$5" "$3" "$4" ${CHECK_ARGS:-} >"$WORK/$2.log" 2>&1
    local status=$?
    cat "$WORK/$2.log"
    return $status
}

. "$SOURCE/tests/lib/wait.sh"

ended() { [ -s "$WORK/$1.after" ]; }

# The game has ended with status 0 and the terminal's modes are as before it started.
check_ended_cleanly() {
    local name=$1 how=$2
    if ! wait_for 10 ended "$name"; then
        fail "$name: the game did not end after $how"
        return
    fi
    local status
    status=$(cat "$WORK/$name.status")
    [ "$status" = 0 ] || fail "$name: exit status $status after $how"
    # Every mode as before (the window's size may have changed on purpose).
    local size='s/rows [0-9]*; columns [0-9]*;//'
    if ! diff <(sed "$size" "$WORK/$name.before") <(sed "$size" "$WORK/$name.after"); then
        fail "$name: terminal modes differ after $how"
    fi
    grep -qw -- "-echo" "$WORK/$name.after" && fail "$name: echo is off after $how"
    grep -qw -- "-icanon" "$WORK/$name.after" && fail "$name: canonical mode is off after $how"
    # Back on the main screen, with the cursor shown and the game's picture gone.
    capture "$name"
    LC_ALL=C grep -q $'\xe2\x96' "$WORK/$name.screen" && fail "$name: the game's picture is still on the screen after $how"
    [ "$(tmux_ display-message -p -t "$name" '#{alternate_on}#{cursor_flag}')" = "01" ] ||
        fail "$name: alternate screen or hidden cursor left on after $how"
}

LEVEL1=$(tr ',\r\t' '   ' < "$DATA/level1.bpl" | tr -s ' \n' '\n\n' | grep -v '^$')
cell() { echo "$LEVEL1" | sed -n "$(( ($1 - 1) * 20 + $2 ))p"; }

# The way out of the player's start cell (2, 19) in stage 1.
if [ "$(cell 3 19)" != 1 ]; then WAY=right; KEY=Right
elif [ "$(cell 2 18)" != 1 ]; then WAY=up; KEY=Up
else WAY=""; fi

# play NAME COLUMNS ROWS [COLUMNS ROWS]: stage 1 must show exactly as the game drew it,
# the player must move, "q" must end the game cleanly. With a second size, the window is
# resized in the first pause and the picture must be laid out again for the new size.
# The pane is read in two pauses, one before the move and one after it.
play() {
    local name=$1 columns=$2 rows=$3 sizes="$2x$3"
    echo "--- $name: ${columns} x ${rows}"
    start "$name" "$columns" "$rows"
    if ! wait_for 30 picture_up "$name" "$columns" "$rows"; then
        fail "$name: no picture on the screen"
        return
    fi
    in_play "$name" || fail "$name: the space bar does not leave the title screen"
    paused "$name" || fail "$name: the picture does not hold still in the pause"
    cp "$WORK/$name.screen" "$WORK/$name.stage.screen"
    if [ $# -ge 5 ]; then
        columns=$4 rows=$5
        echo "--- $name: resized to ${columns} x ${rows}"
        tmux_ resize-window -t "$name" -x "$columns" -y "$rows"
        sleep 1.5
        capture "$name"
        cp "$WORK/$name.screen" "$WORK/$name.resized.screen"
    fi
    tmux_ send-keys -t "$name" p
    if [ -n "$WAY" ]; then
        sleep 0.5
        tmux_ send-keys -t "$name" "$KEY"
        sleep 1
        paused "$name" || fail "$name: the picture does not hold still in the second pause"
        cp "$WORK/$name.screen" "$WORK/$name.moved.screen"
        tmux_ send-keys -t "$name" p
    else
        echo "level1.bpl walls in the start cell: the move is not checked"
    fi
    sleep 0.3
    tmux_ send-keys -t "$name" q
    check_ended_cleanly "$name" '"q"'

    if ! replayed_to_pause "$name" 1; then
        fail "$name: the session does not replay to its pause"
        return
    fi
    [ "$(field stage "$WORK/$name.pause1.json")" = 1 ] || fail "$name: the pause was not in stage 1"
    shows_screen "$name" "$name.stage.screen" "$2" "$3" "$name.pause1.png" ||
        fail "$name: stage 1 is not shown as the game drew it (${2} x ${3})"
    if [ $# -ge 5 ]; then
        shows_screen "$name" "$name.resized.screen" "$4" "$5" "$name.pause1.png" ||
            fail "$name: stage 1 is not shown as the game drew it (${4} x ${5})"
    fi
    [ -n "$WAY" ] || return
    if ! replayed_to_pause "$name" 2; then
        fail "$name: the session does not replay to its second pause"
        return
    fi
    local x y
    x=$(field playerX "$WORK/$name.pause2.json") y=$(field playerY "$WORK/$name.pause2.json")
    echo "player at ($x, $y)"
    case $WAY in
    right) awk -v x="$x" -v y="$y" 'BEGIN { exit !(x > 2 && y == 19) }' ;;
    up) awk -v x="$x" -v y="$y" 'BEGIN { exit !(x == 2 && y < 19) }' ;;
    esac || fail "$name: the player did not move $WAY of the start cell (2, 19)"
    shows_screen "$name" "$name.moved.screen" "$columns" "$rows" "$name.pause2.png" ||
        fail "$name: the player's move is not shown as the game drew it"
}

# The picture is read back as 24-bit colours, in half or quadrant cells (the automatic
# choice would take small cells in a 160 x 100 pane).
MODE_ARGS="--terminal-mode quadrant" play quadrant 160 100
play half 320 100 400 120

# A fresh login on the Linux console: the C locale, TERM=linux, colours as the terminal
# shows them. ASCII only in the pane, sixteen colours, and the same stage and status bar.
# The best score on file has four digits, for the status bar to show.
HISCORE='4096\r\n' GAME_ENV="LC_ALL=C TERM=linux" COLOUR_ARGS="" CHECK_ARGS="--ascii --basic" \
    play ascii 320 100
if [ ! -s "$WORK/ascii.stage.screen" ] || LC_ALL=C grep -q $'[\x80-\xff]' "$WORK/ascii.screen" "$WORK/ascii.stage.screen"; then
    fail "ascii: the pane holds bytes beyond ASCII in the C locale (or no picture)"
fi
grep -q "not UTF-8" "$WORK/ascii.screen" || fail "ascii: no word after the game of the ASCII picture and the locale"

echo "--- Ctrl+C on the title screen"
start ctrlc 160 100
if wait_for 30 picture_up ctrlc 160 100; then
    tmux_ send-keys -t ctrlc C-c
    check_ended_cleanly ctrlc "Ctrl+C"
else
    fail "ctrlc: no picture on the screen"
fi

echo "--- SIGTERM in play"
start sigterm 160 100
if wait_for 30 picture_up sigterm 160 100; then
    in_play sigterm
    kill -TERM "$(cat "$WORK/sigterm.pid")"
    check_ended_cleanly sigterm SIGTERM
    hiscore=$(od -An -c "$WORK/sigterm/hiscore.bpl" | tr -d ' \n')
    case "$hiscore" in
        *[0-9]\\r\\n) ;;
        *) fail "sigterm: hiscore.bpl is not a number and CR LF: $hiscore" ;;
    esac
else
    fail "sigterm: no picture on the screen"
fi

# The terminal hangs up: the game must save the best score and give the terminal back. The
# score on file is written "007", so only a real save turns it into "7".
echo "--- SIGHUP in play"
HISCORE='007\r\n' start sighup 160 100
if wait_for 30 picture_up sighup 160 100; then
    in_play sighup
    kill -HUP "$(cat "$WORK/sighup.pid")"
    check_ended_cleanly sighup SIGHUP
    [ "$(od -An -c "$WORK/sighup/hiscore.bpl" | tr -d ' \n')" = '7\r\n' ] ||
        fail "sighup: hiscore.bpl after SIGHUP: $(od -An -c "$WORK/sighup/hiscore.bpl")"
else
    fail "sighup: no picture on the screen"
fi

echo "--- F12 where the current folder cannot be searched"
# The terminal has no picture key: F12 must be ignored there like any function key, and the
# game must play on and save the best score on "q". Root searches any folder, so as root
# the game runs as nobody.
as_player=""
[ "$(id -u)" = 0 ] && as_player="setpriv --reuid=nobody --regid=nogroup --clear-groups --"
LOCKED=$(mktemp -d /tmp/boppler-locked.XXXXXX)
mkdir "$LOCKED/here"
cp -R "$DATA" "$LOCKED/data"
chmod 755 "$LOCKED"
[ "$(id -u)" = 0 ] && chown -R nobody:nogroup "$LOCKED"
player_bin=$(cd "$(dirname "$BOPPLER")" && pwd)/$(basename "$BOPPLER")
if ! $as_player test -x "$player_bin"; then
    echo "skip: locked: nobody cannot run $player_bin from here"
else
    cat > "$WORK/locked.run" <<EOF
$as_player sh -c 'cd "\$1/here" && chmod 0 . && exec "\$2" --terminal --mute --terminal-colours truecolor --data "\$1/data" --dump-state "\$1/locked.json"' sh '$LOCKED' '$player_bin'
echo \$? > '$WORK/locked.status'
sleep 600
EOF
    tmux_ new-session -d -s locked -x 160 -y 100 "bash --norc --noprofile '$WORK/locked.run'"
    if wait_for 30 picture_up locked 160 100; then
        tmux_ send-keys -t locked Space
        sleep 1
        tmux_ send-keys -t locked F12
        sleep 0.5
        tmux_ send-keys -t locked q
        if wait_for 10 test -s "$WORK/locked.status"; then
            [ "$(cat "$WORK/locked.status")" = 0 ] || fail "locked: exit status $(cat "$WORK/locked.status") after F12 and q"
            grep -q '"hiScoreWrites": [1-9]' "$LOCKED/locked.json" 2>/dev/null ||
                fail "locked: the best score was not saved after F12 and q"
        else
            fail "locked: the game did not end on q after F12"
        fi
    else
        fail "locked: no picture on the screen"
    fi
fi
chmod -R u+rwx "$LOCKED" 2>/dev/null
rm -rf "$LOCKED"

summary "all terminal checks passed"
