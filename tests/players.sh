#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-2.0-or-later
# What a player of the terminal device sees of their settings: the settings file written on
# first play and a bad line in it reported, over the picture for a moment and on stderr; 256 colours where COLORTERM does not announce
# 24-bit colour; the game held (clock and all) while the pane is too small for the
# picture, and a recording across that wait that replays exactly; Ctrl+Z giving the
# terminal back and the game going on after fg.
#
# Run by ctest as: bash tests/players.sh <boppler> <source dir> <build dir>
# Exit 77 (skipped) when tmux is missing.
set -u
. "$2/tests/lib/game.sh"
BOPPLER=$(absolute "$1")
SOURCE=$(absolute "$2")
BUILD=$(absolute "$3")
DATA=${BOPPLER_TEST_DATA:-$SOURCE/data}
require_tools tmux
[ -f "$DATA/level1.bpl" ] || skip "$DATA is incomplete"

WORK=$(mktemp -d "$BUILD/players-test.XXXXXX")
. "$SOURCE/tests/lib/tmux.sh"
start_tmux players
cleanup() {
    stop_tmux
    if [ "${KEEP_WORK:-}" = "" ]; then rm -rf "$WORK"; else echo "work folder: $WORK"; fi
}
trap cleanup EXIT
. "$SOURCE/tests/lib/checks.sh"

# start NAME COLUMNS ROWS [options...]: the game in a pane, its own data and settings
# folders (the settings file made of $CONF when set), its stderr kept, in a UTF-8 locale
# whatever the test's own; $WORK/NAME.status holds its exit status once it ended.
start() {
    local name=$1 columns=$2 rows=$3
    shift 3
    rm -rf "${WORK:?}/$name"
    mkdir -p "$WORK/$name/config/boppler"
    [ -n "${CONF:-}" ] && printf '%s' "$CONF" > "$WORK/$name/config/boppler/boppler.conf"
    cp -R "$DATA" "$WORK/$name/data"
    cat > "$WORK/$name.run" <<RUN
cd '$WORK/$name'
env -u COLORTERM LC_ALL=C.UTF-8 HOME='$WORK/$name' XDG_CONFIG_HOME='$WORK/$name/config' \\
    sh -c 'echo \$\$ > "$WORK/$name.pid"; exec "$BOPPLER" --terminal --mute --data data $* 2>"$WORK/$name.err"'
echo \$? > '$WORK/$name.status'
sleep 600
RUN
    tmux_ new-session -d -s "$name" -x "$columns" -y "$rows" "bash --norc --noprofile '$WORK/$name.run'"
}

has_picture() { capture "$1"; LC_ALL=C grep -c $'\xe2\x96\x80' "$WORK/$1.screen" | grep -qv '^0$'; }
says() { capture "$1"; grep -q "$2" "$WORK/$1.screen"; }
. "$SOURCE/tests/lib/wait.sh"
ended() { [ -s "$WORK/$1.status" ]; }
now() { date +%s.%N; }

# --- 1. First play: the settings file, 256 colours --------------------------------------
echo "--- first play in a 320 x 100 pane, no COLORTERM"
start first 320 100
if wait_for 30 has_picture first; then
    conf=$WORK/first/config/boppler/boppler.conf
    if [ -f "$conf" ] && grep -q '^volume = 80$' "$conf" && grep -q '^up = Up, Keypad 8, W$' "$conf"; then
        pass "first: the settings file was written with the defaults"
    else
        fail "first: no settings file with the defaults at $conf"
    fi
    [ -e "$WORK/first/.config" ] && fail "first: something was written to the home folder's .config"
    if LC_ALL=C grep -q $'\e\\[[0-9;]*[34]8;5;[0-9]' "$WORK/first.screen" &&
        ! LC_ALL=C grep -q $'\e\\[[0-9;]*[34]8;2;' "$WORK/first.screen"; then
        pass "first: colours as xterm 256-colour numbers, none as 24-bit"
    else
        fail "first: the picture is not in 256 colours"
    fi
    # The title's black background is the cube's black, 16.
    LC_ALL=C grep -q $'48;5;16m' "$WORK/first.screen" || fail "first: no cell on the cube's black (16)"
    tmux_ send-keys -t first Space
    sleep 1
    tmux_ send-keys -t first q
    wait_for 10 ended first || fail "first: did not end on q"
else
    fail "first: no picture"
fi

# --- 2. A bad settings line -------------------------------------------------------------
echo "--- a settings file with a bad line"
CONF=$'[sound]\nvolume = loud\n[terminal]\ncolours = truecolor\n' start bad 320 100
notice_gone() { ! says bad "volume is a whole number from 0 to 100"; }
if wait_for 30 has_picture bad; then
    says bad "boppler.conf:2: volume is a whole number from 0 to 100, not 'loud'; kept 80" &&
        pass "bad: the bad line is shown over the picture" || fail "bad: the bad line is not shown over the picture"
    wait_for 15 notice_gone && has_picture bad && pass "bad: and after a few seconds the picture alone" ||
        fail "bad: the bad line stays over the picture"
    capture bad
    LC_ALL=C grep -q $'\e\\[[0-9;]*[34]8;2;' "$WORK/bad.screen" && pass "bad: the good line still counts (24-bit colour)" ||
        fail "bad: colours = truecolor was not taken"
    tmux_ send-keys -t bad Space
    sleep 0.5
    tmux_ send-keys -t bad q
    wait_for 10 ended bad
    if grep -q "boppler.conf:2: volume is a whole number from 0 to 100, not 'loud'; kept 80" "$WORK/bad.err"; then
        pass "bad: the bad line was reported with its file and line"
    else
        fail "bad: no warning naming boppler.conf:2"; cat "$WORK/bad.err"
    fi
else
    fail "bad: no picture"
fi

# --- 3. Too small: the game waits; the recording replays --------------------------------
echo "--- the pane too small for 5 s in play"
start small 320 100 --record "$WORK/small.keys" --dump-state "$WORK/small.json" --terminal-mode half
if wait_for 30 has_picture small; then
    began=$(now)
    tmux_ send-keys -t small Space
    sleep 2
    tmux_ resize-window -t small -x 200 -y 60
    wait_for 5 says small "The half picture needs a window of at least 320 x 100" ||
        fail "small: no message asking for a larger window"
    sleep 2
    tmux_ send-keys -t small P   # would pause the game: must not reach it
    sleep 3
    tmux_ resize-window -t small -x 320 -y 100
    wait_for 5 has_picture small || fail "small: the picture did not come back"
    sleep 2
    tmux_ send-keys -t small q
    ended_at=$(now)
    if wait_for 10 ended small; then
        start_clock=$(sed -n 's/^# clock //p' "$WORK/small.keys")
        played=$(awk -v a="$(field clock "$WORK/small.json")" -v b="$start_clock" 'BEGIN { print a - b }')
        real=$(awk -v a="$ended_at" -v b="$began" 'BEGIN { print a - b }')
        echo "real time ${real} s, game time ${played} s"
        if awk -v p="$played" -v r="$real" 'BEGIN { exit !(p < r - 4 && p > r - 7) }'; then
            pass "small: the game's clock stood still for the 5 s too small"
        else
            fail "small: ${played} s of game time in ${real} s, 5 of them too small"
        fi
        grep -q ' P$' "$WORK/small.keys" && fail "small: a key typed while too small reached the game"
        mkdir -p "$WORK/replay" && cp -R "$DATA" "$WORK/replay/data"
        "$BOPPLER" --replay "$WORK/small.keys" --data "$WORK/replay/data" --dump-state "$WORK/replay.json" >/dev/null 2>&1
        if cmp -s "$WORK/small.json" "$WORK/replay.json"; then
            pass "small: the recording across the wait replays to the same state"
        else
            fail "small: the replay ends elsewhere"; diff "$WORK/small.json" "$WORK/replay.json"
        fi
    else
        fail "small: did not end on q"
    fi
else
    fail "small: no picture"
fi

echo "--- q while too small"
start tiny 320 100 --terminal-mode half
if wait_for 30 has_picture tiny; then
    tmux_ send-keys -t tiny Space
    sleep 1
    tmux_ resize-window -t tiny -x 200 -y 60
    wait_for 5 says tiny "press Q to quit" || fail "tiny: the message does not say how to quit"
    tmux_ send-keys -t tiny q
    if wait_for 10 ended tiny && [ "$(cat "$WORK/tiny.status")" = 0 ]; then
        pass "tiny: q while too small ends the game"
    else
        fail "tiny: q while too small did not end the game cleanly"
    fi
else
    fail "tiny: no picture"
fi

# --- 4. Ctrl+Z and fg ---------------------------------------------------------------------
echo "--- Ctrl+Z in play, then fg"
tmux_ new-session -d -s job -x 320 -y 100 "bash --norc --noprofile -i"
mkdir -p "$WORK/job/config" && cp -R "$DATA" "$WORK/job/data"
tmux_ send-keys -t job "cd '$WORK/job' && stty -a > before" Enter
tmux_ send-keys -t job "LC_ALL=C.UTF-8 XDG_CONFIG_HOME='$WORK/job/config' '$BOPPLER' --terminal --mute --data data" Enter
if wait_for 30 has_picture job; then
    tmux_ send-keys -t job Space
    sleep 1
    tmux_ send-keys -t job C-z
    if wait_for 5 says job "Stopped"; then
        pass "job: Ctrl+Z stopped the game and gave the shell back"
        tmux_ send-keys -t job "stty -a > '$WORK/job/during'" Enter
        sleep 0.5
        diff -q <(sed 's/rows [0-9]*; columns [0-9]*;//' "$WORK/job/before") \
            <(sed 's/rows [0-9]*; columns [0-9]*;//' "$WORK/job/during") >/dev/null &&
            pass "job: the terminal's modes were restored while stopped" ||
            fail "job: the terminal's modes differ while stopped"
        # fg gives the game's exit status once it ends.
        tmux_ send-keys -t job "fg; echo status=\$? > '$WORK/job.status'" Enter
        wait_for 10 has_picture job && pass "job: fg brought the picture back" || fail "job: no picture after fg"
        tmux_ send-keys -t job q
        wait_for 10 ended job && grep -q 'status=0' "$WORK/job.status" && pass "job: ended with status 0" ||
            fail "job: did not end cleanly after fg"
    else
        fail "job: Ctrl+Z did not stop the game"
    fi
else
    fail "job: no picture"
fi

summary "all player checks passed"
