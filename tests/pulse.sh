#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-2.0-or-later
# The speaker through a sound server: a private PulseAudio with a null sink, the game in
# its window on a virtual X server. The game's stream must be there and corked before any
# sound, the three tones of an eaten dot must be heard on the sink's monitor, the stream
# must be corked again once the game is paused and silent, and a sound after that must be
# heard too. A server that does not answer leaves the game playing with one warning line.
#
# Run by ctest as: bash tests/pulse.sh <boppler> <source dir> <build dir>
# Exit 77 (skipped) when pulseaudio, its tools, Xvfb or xdotool are missing, when the game
# was built without libpulse, or when the data folder is incomplete. KEEP_WORK=1 keeps the
# work folder.
set -u

. "$2/tests/lib/game.sh"
BOPPLER=$(absolute "$1")
SOURCE=$2
BUILD=$(absolute "$3")
DATA=$(absolute "${BOPPLER_TEST_DATA:-$SOURCE/data}")
TONECHECK=$BUILD/tonecheck

require_tools pulseaudio pactl parec Xvfb xdotool nm
# (SDL brings libpulse in as well; only the game's own stream calls pa_stream_new.)
nm -D "$BOPPLER" 2>/dev/null | grep -qE ' pa_stream_new(@|$)' || skip "$BOPPLER was built without libpulse"
. "$SOURCE/tests/lib/datafiles.sh"
require_data_files "$DATA"
[ -x "$TONECHECK" ] || { echo "FAIL: no $TONECHECK (build the tools first)"; exit 1; }

WORK=$(mktemp -d "$BUILD/pulse-test.XXXXXX")
PIDS=()  # the servers, the recorder and the game, each stopped by its id
cleanup() {
    for pid in "${PIDS[@]}"; do kill "$pid" 2>/dev/null; done
    for pid in "${PIDS[@]}"; do wait "$pid" 2>/dev/null; done
    if [ "${KEEP_WORK:-}" = "" ]; then rm -rf "$WORK"; else echo "work folder: $WORK"; fi
}
trap cleanup EXIT

. "$SOURCE/tests/lib/checks.sh"

. "$SOURCE/tests/lib/xvfb.sh"
start_xvfb 1280x1024 || { echo "FAIL: Xvfb did not start"; exit 1; }
PIDS+=("$xvfb")

# The sound server: everything it keeps in the work folder, one null sink, and its socket.
. "$SOURCE/tests/lib/pulse.sh"
start_pulse "$WORK/pulse" sink_name=speaker
ok=$?
PIDS+=("$pulse")
[ "$ok" -eq 0 ] || { echo "FAIL: the PulseAudio server did not start"; cat "$WORK/pulse.log"; exit 1; }

# The game's stream as pactl lists it: "yes" or "no" for corked, empty when there is none.
corked() {
    pactl list sink-inputs 2>/dev/null | awk '
        /^Sink Input/ { c = "" } /Corked:/ { c = $2 } /application.name = "BOPPLER"/ { print c; exit }'
}
# until_corked STATE SECONDS: waits that long at most for the stream to be corked (yes) or not.
until_corked() {
    for _ in $(seq $(($2 * 10))); do [ "$(corked)" = "$1" ] && return 0; sleep 0.1; done
    return 1
}
# record NAME: the sink's monitor, as the disk driver would write it, to $WORK/NAME.raw.
record() {
    parec -d speaker.monitor --format=s16le --rate=48000 --channels=1 --raw >"$WORK/$1.raw" 2>>"$WORK/parec.log" &
    RECORDER=$!
    PIDS+=("$RECORDER")
}
loud() { od -An -v -t d2 -w2 "$1" | awk '$1 > 1000 || $1 < -1000 { n++ } END { print n + 0 }'; }

# start NAME DATA_DIR: the game in its window, SDL_AUDIODRIVER unset (or $AUDIO).
start() {
    mkdir -p "$WORK/$1/home"
    (cd "$WORK" && exec env -u SDL_AUDIODRIVER -u XDG_CONFIG_HOME -u XDG_DATA_HOME HOME="$WORK/$1/home" ${AUDIO:+SDL_AUDIODRIVER=$AUDIO} \
        SDL_RENDER_DRIVER=software "$BOPPLER" --data "$2" >"$WORK/$1.log" 2>&1) &
    GAME=$!
    PIDS+=("$GAME")
    WINDOW=$(game_window "$GAME") || { fail "$1: no window"; cat "$WORK/$1.log"; return 1; }
    sleep 0.5
}
key() { xdotool key --window "$WINDOW" "$@"; }
ended() {
    for _ in $(seq 50); do kill -0 "$GAME" 2>/dev/null || { wait "$GAME"; return $?; }; sleep 0.1; done
    return 124
}

# --- 1. Played, corked while silent ---------------------------------------------------------
# A stage with a dot beside the player's start cell (dot_beside_start): one
# step right eats it, and the speaker plays 1000, 1500 and 2000 Hz one after the other.

. "$SOURCE/tests/lib/stages.sh"
dot_beside_start "$DATA" "$WORK/fixture"

if start server "$WORK/fixture"; then
    state=$(corked)
    case $state in
    yes) pass "server: the stream is there, corked before any sound" ;;
    "") fail "server: the game has no stream on the server: $(cat "$WORK/server.log")" ;;
    *) fail "server: the stream plays before any sound (corked: $state)" ;;
    esac
    record dot
    key space
    sleep 1
    key Right
    sleep 1.5
    key p
    if until_corked yes 6; then
        pass "server: paused and silent, the stream is corked"
    else
        fail "server: paused for 6 s, the stream is still playing (corked: $(corked))"
    fi
    kill "$RECORDER"
    if "$TONECHECK" --expect 1000,1500,2000 --sequence --min-ms 3 "$WORK/dot.raw" >"$WORK/dot.tones"; then
        pass "server: the dot's three tones were heard on the sink"
    else
        fail "server: no run of 1000, 1500 and 2000 Hz on the sink ($(loud "$WORK/dot.raw") loud samples); found: $(head -9 "$WORK/dot.tones" | tr '\n' ';')"
    fi

    # Woken by the next sounds: play goes on where it was paused, eating dots.
    record again
    key p
    sleep 0.3
    key Right
    sleep 2
    kill "$RECORDER"
    samples=$(loud "$WORK/again.raw")
    [ "$samples" -gt 0 ] && pass "server: after the rest, the next sounds were heard ($samples loud samples)" ||
        fail "server: nothing was heard after the stream had rested"
    key q
    ended
    status=$?
    [ "$status" = 0 ] && pass "server: ended with status 0" || fail "server: ended with status $status"
    grep -q 'no sound' "$WORK/server.log" && fail "server: warned of no sound: $(cat "$WORK/server.log")"
    [ -z "$(corked)" ] || fail "server: the stream outlived the game"
    grep -qi 'underrun' "$WORK/pulse.log" && echo "note: the server logged underruns"
fi

# --- 2. No server ---------------------------------------------------------------------------
# SDL's own PulseAudio driver is asked for by name, so that no other device is found
# either: one warning line, and the game plays on.

export PULSE_SERVER="unix:$WORK/pulse/nobody-here"
mkdir -p "$WORK/gone-data"
cp -r "$DATA/." "$WORK/gone-data/"
if AUDIO=pulseaudio start gone "$WORK/gone-data"; then
    key space
    sleep 1
    key q
    ended
    status=$?
    [ "$status" = 0 ] && pass "gone: ended with status 0" || fail "gone: ended with status $status"
    warnings=$(grep -c . "$WORK/gone.log")
    if [ "$warnings" = 1 ] && grep -q '^boppler: no sound' "$WORK/gone.log"; then
        pass "gone: with no server, one warning line"
    else
        fail "gone: with no server, the game said: $(cat "$WORK/gone.log")"
    fi
fi

summary "all sound server checks passed"
