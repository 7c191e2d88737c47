#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-2.0-or-later
# Plays BOPPLER in its desktop window on a virtual X server and checks what a player
# would: the window and its size, its class and icon as a taskbar sees them, the picture in
# it (the same pixels as the game's own screenshot), the keys (typed, held and repeating,
# and the window's own keys kept from the game), what the settings could not use over the
# picture, the sound (the three tones of an eaten dot), and a clean end on "q", SIGTERM,
# SIGINT and SIGHUP with the high score file left whole, play that goes on when stderr is a
# closed pipe, and a clean end, best score saved, when the X display goes away.
#
# Run by ctest as: bash tests/desktop.sh <boppler> <source dir> <build dir>
# Exit 77 (skipped) when Xvfb, xdotool or ImageMagick is missing or the data folder is
# incomplete. BOPPLER_TEST_DATA=DIR plays another data folder; KEEP_WORK=1 keeps the
# work folder (screenshots, logs, sound) for a look afterwards.
set -u

. "$2/tests/lib/game.sh"
BOPPLER=$(absolute "$1")
SOURCE=$2
BUILD=$(absolute "$3")
DATA=${BOPPLER_TEST_DATA:-$SOURCE/data}
TONECHECK=$BUILD/tonecheck
PICTURECHECK=$BUILD/picturecheck

require_tools Xvfb xdotool xprop import convert compare

. "$SOURCE/tests/lib/datafiles.sh"
require_data_files "$DATA"
if [ ! -x "$TONECHECK" ] || [ ! -x "$PICTURECHECK" ]; then
    echo "FAIL: no $TONECHECK or $PICTURECHECK (build the tools first)"
    exit 1
fi

WORK=$(mktemp -d "$BUILD/desktop-test.XXXXXX")
XVFB_PID=""
PLAIN_XVFB_PID=""
GAME_PID=""
cleanup() {
    if [ -n "$GAME_PID" ]; then kill -KILL "$GAME_PID" 2>/dev/null; fi
    if [ -n "$PLAIN_XVFB_PID" ]; then kill "$PLAIN_XVFB_PID" 2>/dev/null; wait "$PLAIN_XVFB_PID" 2>/dev/null; fi
    if [ -n "$XVFB_PID" ]; then kill "$XVFB_PID" 2>/dev/null; wait "$XVFB_PID" 2>/dev/null; fi
    if [ "${KEEP_WORK:-}" = "" ]; then rm -rf "$WORK"; else echo "work folder: $WORK"; fi
}
trap cleanup EXIT

. "$SOURCE/tests/lib/checks.sh"

# --- The X server ----------------------------------------------------------------------
# Its own key repeat (after 200 ms, 10 a second) is unlike a PC's, so that the game's can
# be told apart.

. "$SOURCE/tests/lib/xvfb.sh"
if ! start_xvfb 1280x1024 -ardelay 200 -arinterval 100; then
    echo "FAIL: Xvfb did not start"
    exit 1
fi
XVFB_PID=$xvfb

# --- Running the game --------------------------------------------------------------------

# start NAME DATA_DIR [options...]: plays in folder $WORK/NAME with a copy of DATA_DIR and
# a home folder of its own whose desktop names $HOME/Bilder the pictures folder (F12 pictures
# land in $WORK/NAME/home/Bilder/boppler), the sound written to $WORK/NAME.raw (or through
# the SDL audio driver named in AUDIO), and the settings file made of $CONF when it is set.
start() {
    local name=$1 data=$2
    shift 2
    mkdir -p "$WORK/$name/home/.config/boppler"
    [ -n "${CONF:-}" ] && printf '%s' "$CONF" >"$WORK/$name/home/.config/boppler/boppler.conf"
    cp -r "$data" "$WORK/$name/data"
    echo 'XDG_PICTURES_DIR="$HOME/Bilder"' >"$WORK/$name/home/.config/user-dirs.dirs"
    (cd "$WORK/$name" &&
        exec env -u XDG_CONFIG_HOME -u XDG_DATA_HOME -u XDG_PICTURES_DIR HOME="$WORK/$name/home" SDL_AUDIODRIVER="${AUDIO:-disk}" SDL_DISKAUDIOFILE="$WORK/$name.raw" SDL_RENDER_DRIVER=software \
            "$BOPPLER" --data "$WORK/$name/data" --dump-state "$WORK/$name.json" "$@") \
        >"$WORK/$name.log" 2>&1 &
    GAME_PID=$!
    window_of_game "$name" "$WORK/$name.log"
}

# window_of_game NAME LOG: waits up to ten seconds for $GAME_PID's window, sets WINDOW and
# gives it half a second to settle; on none, fails with the game's LOG and returns 1.
window_of_game() {
    if ! WINDOW=$(game_window "$GAME_PID"); then
        fail "$1: no window named BOPPLER appeared"
        cat "$2"
        return 1
    fi
    sleep 0.5
}

key() { xdotool key --window "$WINDOW" "$@"; }

# ended SECONDS: waits that long at most for the game to end; sets STATUS.
ended() {
    local limit=$1 i state
    for ((i = 0; i < limit * 10; ++i)); do
        state=$(awk '{print $3}' "/proc/$GAME_PID/stat" 2>/dev/null)
        if [ -z "$state" ] || [ "$state" = Z ]; then
            wait "$GAME_PID"
            STATUS=$?
            GAME_PID=""
            return 0
        fi
        sleep 0.1
    done
    return 1
}

# The first picture F12 saved in folder $1, waited for up to three seconds; empty if none.
saved_picture() {
    local shot=""
    for _ in $(seq 30); do
        shot=$(ls "$1"/boppler-*.png 2>/dev/null | head -1)
        [ -n "$shot" ] && break
        sleep 0.1
    done
    echo "$shot"
}

geometry() { xdotool getwindowgeometry "$WINDOW" | sed -n 's/.*Geometry: //p'; }

# ended_cleanly NAME HOW: the game ended within five seconds with status 0.
ended_cleanly() {
    if ! ended 5; then
        fail "$1: still running five seconds after $2"
        return 1
    fi
    if [ "$STATUS" -ne 0 ]; then
        fail "$1: ended with status $STATUS after $2"
        cat "$WORK/$1.log"
        return 1
    fi
    pass "$1: ended with status 0 after $2"
}

# --- 1. The picture, "q", and no sound device -------------------------------------------
# The window at the default size, 4:3; the stage in it, paused so that it holds still.
# Sampled back down to 320 x 200, the window's picture must be pixel for pixel the PNG
# that F12 saved: palette, scaling and aspect all come out right. And it must be even: the
# 200 rows over 720 pixels each as tall as any other to within a pixel, blended where
# they meet. The sound device cannot be opened: one warning line, and the game plays on.

if AUDIO=no-such-driver start window "$DATA"; then
    size=$(geometry)
    [ "$size" = "960x720" ] && pass "window: 960x720 by default" || fail "window: size $size, not 960x720"
    # A taskbar matches the window to the desktop entry by its class, and shows its icon:
    # the class is the entry's StartupWMClass and the entry's own name, the icon the
    # package's 64-pixel one, pixel for pixel.
    entry=$SOURCE/packaging/org.boppler.Boppler.desktop
    class=$(sed -n 's/^StartupWMClass=//p' "$entry")
    wm_class=$(xprop -id "$WINDOW" WM_CLASS)
    if [ "$class.desktop" = "$(basename "$entry")" ] && [ "$wm_class" = "WM_CLASS(STRING) = \"$class\", \"$class\"" ]; then
        pass "window: its class is the desktop entry's, $class"
    else
        fail "window: $wm_class; the desktop entry $(basename "$entry") says StartupWMClass=$class"
    fi
    icon=$(convert "$BUILD/packaging/icons/64x64/org.boppler.Boppler.png" -depth 8 rgba:- | od -An -v -tu1 |
        awk '{ for (i = 1; i <= NF; i++) b[n++] = $i }
             END { printf "64, 64"; for (i = 0; i < n; i += 4) printf ", %.0f", b[i+3] * 16777216 + b[i] * 65536 + b[i+1] * 256 + b[i+2] }')
    [ "$(xprop -notype -id "$WINDOW" 32c _NET_WM_ICON)" = "_NET_WM_ICON = $icon" ] &&
        pass "window: its icon is the package's" || fail "window: its icon is not the package's 64-pixel icon"
    sleep 0.5
    key space
    sleep 1
    key Right
    sleep 1
    key p
    sleep 0.7
    import -window "$WINDOW" "$WORK/window-capture.png"
    key F12
    shot=$(saved_picture "$WORK/window/home/Bilder/boppler")
    if [ -z "$shot" ]; then
        fail "window: F12 saved no boppler-YYYYMMDD-HHMMSS.png"
    else
        case $(basename "$shot") in
        boppler-[0-9][0-9][0-9][0-9][0-9][0-9][0-9][0-9]-[0-9][0-9][0-9][0-9][0-9][0-9].png)
            pass "window: F12 saved $(basename "$shot")" ;;
        *) fail "window: F12 picture named $(basename "$shot")" ;;
        esac
        grep -q "saved to $shot" "$WORK/window.log" || fail "window: F12 did not say where the picture went"
        bytes=$(stat -c %s "$shot")
        # Stored without compression the picture takes 192,000 bytes and more.
        [ "$bytes" -lt 64000 ] && pass "window: the F12 picture is compressed ($bytes bytes)" ||
            fail "window: the F12 picture takes $bytes bytes"
        lit=$(convert "$WORK/window-capture.png" -fill white +opaque black -format '%[fx:mean]' info:)
        if awk -v v="$lit" 'BEGIN { exit !(v > 0.25) }'; then
            pass "window: the maze is on screen ($lit of the window lit)"
        else
            fail "window: only $lit of the window is not black"
        fi
        convert "$WORK/window-capture.png" -sample '320x200!' "$WORK/window-sampled.png"
        differ=$(compare -metric AE "$WORK/window-sampled.png" "$shot" null: 2>&1)
        if [ "$differ" = "0" ]; then
            pass "window: the window shows exactly the screen"
        else
            fail "window: $differ of 64000 pixels differ from the F12 picture"
        fi
        convert "$WORK/window-capture.png" "$WORK/window-capture.ppm"
        convert "$shot" "$WORK/window-shot.ppm"
        if "$PICTURECHECK" even "$WORK/window-capture.ppm" "$WORK/window-shot.ppm" 0 0 960 720 >"$WORK/window-even.log"; then
            pass "window: rows and columns even at 4:3 ($(grep '^rows' "$WORK/window-even.log" | head -1))"
        else
            fail "window: the 4:3 picture is uneven: $(tr '\n' ';' <"$WORK/window-even.log")"
        fi
    fi
    key p
    sleep 0.5
    key q
    warnings=$(grep -c 'no sound' "$WORK/window.log")
    [ "$warnings" = 1 ] && pass "window: without a sound device, one warning line" ||
        fail "window: $warnings warnings about the missing sound device, not one"
    if ended_cleanly window '"q"'; then
        [ "$(field exit "$WORK/window.json")" = '"quit"' ] || fail "window: the run did not end by quitting"
        [ "$(field stage "$WORK/window.json")" = "1" ] || fail "window: play never reached stage 1"
    fi
fi

# --- 2. Held keys, window keys, square pixels, --mute and SIGTERM ------------------------
# The player eats a few dots going right, then Left is held for 2 s: one press, then the
# PC's repeat, 30 a second after half a second (46 keys in all), not the desktop's (19
# here). F11, Alt+Enter and F12 must not reach the game (any key that does would replace
# the held key), and SIGTERM must end the game as the quit key does, saving the best score.

if start signal "$DATA" --no-aspect --scale 2 --mute --record "$WORK/signal.keys"; then
    size=$(geometry)
    [ "$size" = "640x400" ] && pass "signal: 640x400 with --no-aspect --scale 2" ||
        fail "signal: size $size, not 640x400"
    sleep 0.5
    key space
    sleep 1
    key Right
    sleep 1.5
    # Held through the X server itself, which repeats the key as a desktop does.
    # The count is reckoned from the time it was really held, which a busy machine stretches.
    xdotool windowfocus --sync "$WINDOW"
    held_from=$(date +%s%N)
    xdotool keydown Left
    sleep 2
    xdotool keyup Left
    held_ms=$((($(date +%s%N) - held_from) / 1000000))
    sleep 0.3
    key F11
    sleep 0.3
    key F11
    sleep 0.3
    key alt+Return
    sleep 0.3
    key alt+Return
    sleep 0.3
    key F12
    sleep 0.5
    kill -TERM "$GAME_PID"
    if ended_cleanly signal SIGTERM; then
        dump=$WORK/signal.json
        held=$(field heldKey "$dump")
        [ "$held" = '"\u0000K"' ] && pass "signal: window keys never reached the game" ||
            fail "signal: the held key is $held, not the left arrow"
        lefts=$(grep -c ' left$' "$WORK/signal.keys")
        # The PC's typematic: the press, then after half a second 30 a second.
        typed=$((1 + (held_ms - 500) * 30 / 1000))
        if [ "$lefts" -ge $((typed - 6)) ] && [ "$lefts" -le $((typed + 6)) ]; then
            pass "signal: holding left for $held_ms ms typed it $lefts times"
        else
            fail "signal: holding left for $held_ms ms typed it $lefts times, not about $typed"
        fi
        others=$(grep -v '^#' "$WORK/signal.keys" | grep -cv ' left$\| right$\| space$')
        [ "$others" -eq 0 ] || fail "signal: $others keys other than space, right and left were recorded"
        [ "$(field hiScoreWrites "$dump")" -ge 1 ] 2>/dev/null || fail "signal: SIGTERM did not save the best score"
        best=$(field hiScore "$dump")
        [ "$best" != 0 ] || fail "signal: no dot was eaten, so the saved score proves nothing"
        if printf '%s\r\n' "$best" | cmp -s - "$WORK/signal/data/hiscore.bpl"; then
            pass "signal: hiscore.bpl holds $best and a line end, nothing else"
        else
            fail "signal: hiscore.bpl is not \"$best\" CR LF: $(od -c "$WORK/signal/data/hiscore.bpl" | head -2)"
        fi
        [ ! -e "$WORK/signal.raw" ] && pass "signal: --mute opened no sound device" ||
            fail "signal: --mute still wrote sound"
        ls "$WORK"/signal/home/Bilder/boppler/boppler-*.png >/dev/null 2>&1 || fail "signal: F12 saved no picture"
    fi
fi

# --- 3. Sound, and SIGINT ---------------------------------------------------------------
# A stage with a dot beside the player's start cell: one step right eats it, and the
# speaker must play 1000, 1500 and 2000 Hz one after the other. The recording is checked
# by the tones' zero crossings.

. "$SOURCE/tests/lib/stages.sh"
dot_beside_start "$DATA" "$WORK/fixture"

if start sound "$WORK/fixture"; then
    sleep 0.5
    key space
    sleep 1
    key Right
    sleep 1.5
    kill -INT "$GAME_PID"
    ended_cleanly sound SIGINT
    if [ ! -s "$WORK/sound.raw" ]; then
        fail "sound: nothing was written by the disk audio driver"
    elif "$TONECHECK" --expect 1000,1500,2000 --sequence --min-ms 3 "$WORK/sound.raw" >"$WORK/sound.tones"; then
        pass "sound: the dot's three tones, 1000, 1500 and 2000 Hz, one after the other"
    else
        fail "sound: no run of 1000, 1500 and 2000 Hz tones; found: $(head -9 "$WORK/sound.tones" | tr '\n' ';')"
    fi
fi

# --- 4. Whole multiples ------------------------------------------------------------------
# --integer-scale in the default window: the largest whole multiple that fits (3, so
# 960 x 600, letterboxed), and the centre of every logical pixel exactly its colour.
# On a display without shared memory (as over the network), so that the window's own SDL
# surface is what shows the picture here; everywhere else the game's shared image does.

SHARED_DISPLAY=$DISPLAY
if start_xvfb 1280x1024 -extension MIT-SHM; then
    PLAIN_XVFB_PID=$xvfb
else
    fail "sharp: no second Xvfb (without shared memory) started; played on the first"
fi
if start sharp "$DATA" --integer-scale --mute; then
    sleep 0.5
    key space
    sleep 1
    key p
    sleep 0.7
    import -window "$WINDOW" "$WORK/sharp-capture.png"
    key F12
    shot=$(saved_picture "$WORK/sharp/home/Bilder/boppler")
    if [ -z "$shot" ]; then
        fail "sharp: F12 saved no picture"
    else
        convert "$WORK/sharp-capture.png" "$WORK/sharp-capture.ppm"
        convert "$shot" "$WORK/sharp-shot.ppm"
        if "$PICTURECHECK" sharp "$WORK/sharp-capture.ppm" "$WORK/sharp-shot.ppm" 0 60 960 600 >"$WORK/sharp.log"; then
            pass "sharp: $(cat "$WORK/sharp.log")"
        else
            fail "sharp: $(cat "$WORK/sharp.log")"
        fi
    fi
    key p
    sleep 0.3
    key q
    ended_cleanly sharp '"q"'
fi
export DISPLAY=$SHARED_DISPLAY
if [ -n "$PLAIN_XVFB_PID" ]; then kill "$PLAIN_XVFB_PID" 2>/dev/null; wait "$PLAIN_XVFB_PID" 2>/dev/null; fi
PLAIN_XVFB_PID=""

# --- 5. SIGHUP ------------------------------------------------------------------------------
# The desktop session ends (the player logs out): the game must end as the quit key does.
# The best score on file is written "007", so only a real save turns it into "7".

mkdir -p "$WORK/hangup-data"
cp -r "$DATA/." "$WORK/hangup-data/"
printf '007\r\n' >"$WORK/hangup-data/hiscore.bpl"
if start hangup "$WORK/hangup-data" --mute; then
    key space
    sleep 1
    kill -HUP "$GAME_PID"
    if ended_cleanly hangup SIGHUP; then
        [ "$(field exit "$WORK/hangup.json")" = '"quit"' ] || fail "hangup: the run did not end by quitting"
        if printf '7\r\n' | cmp -s - "$WORK/hangup/data/hiscore.bpl"; then
            pass "hangup: SIGHUP saved the best score"
        else
            fail "hangup: hiscore.bpl after SIGHUP: $(od -c "$WORK/hangup/data/hiscore.bpl" | head -2)"
        fi
    fi
fi

# --- 6. F12 where no picture can be saved ----------------------------------------------
# The current folder cannot be searched, the home and pictures folders lie inside it, and
# the data folder is read-only (its hiscore.bpl a link to a writable folder, so the best
# score can still be saved): every place for a picture fails. The game must say so on
# stderr and play on, and "q" must still save the best score. Root searches and writes any
# folder, so as root the game runs as nobody.

as_player=()
[ "$(id -u)" = 0 ] && as_player=(setpriv --reuid=nobody --regid=nogroup --clear-groups --)
LOCKED=$(mktemp -d /tmp/boppler-locked.XXXXXX)
mkdir "$LOCKED/here" "$LOCKED/scores"
cp -r "$DATA" "$LOCKED/data"
mv "$LOCKED/data/hiscore.bpl" "$LOCKED/scores/hiscore.bpl"
ln -s "$LOCKED/scores/hiscore.bpl" "$LOCKED/data/hiscore.bpl"
chmod 755 "$LOCKED"
[ "$(id -u)" = 0 ] && chown -R nobody:nogroup "$LOCKED"
chmod 555 "$LOCKED/data"
if ! "${as_player[@]}" test -x "$BOPPLER"; then
    echo "skip: locked: nobody cannot run $BOPPLER from here"
else
    (exec env SDL_AUDIODRIVER=dummy SDL_RENDER_DRIVER=software HOME="$LOCKED/here/home" \
        XDG_CONFIG_HOME="$LOCKED/here/config" XDG_PICTURES_DIR="$LOCKED/here/pictures" "${as_player[@]}" sh -c \
        'cd "$1/here" && chmod 0 . && exec "$2" --data "$1/data" --dump-state "$1/locked.json"' sh "$LOCKED" "$BOPPLER") \
        >"$WORK/locked.log" 2>&1 &
    GAME_PID=$!
    if window_of_game locked "$WORK/locked.log"; then
        key space
        sleep 1
        key F12
        sleep 0.5
        key Right
        sleep 0.5
        key q
        if ended_cleanly locked '"q" after F12 failed'; then
            grep -q 'cannot save screenshot' "$WORK/locked.log" && pass "locked: F12 said it could not save" ||
                fail "locked: F12 said nothing: $(cat "$WORK/locked.log")"
            [ "$(field hiScoreWrites "$LOCKED/locked.json")" -ge 1 ] 2>/dev/null && pass "locked: play went on, the best score saved" ||
                fail "locked: the best score was not saved"
        fi
    fi
fi
chmod -R u+rwx "$LOCKED" 2>/dev/null
rm -rf "$LOCKED"

# --- 7. What the settings could not use, over the picture --------------------------------
# A bad line in the settings file, and a monitor this display does not have: a player who
# started the game from a menu sees both over the picture for a few seconds, in the
# overlay's yellow, and the picture alone after them.

yellow_in_corner() {
    import -window "$WINDOW" "$WORK/$1.png"
    convert "$WORK/$1.png" -crop 600x150+0+0 +repage -fill black +opaque '#FFFF55' -fill white -opaque '#FFFF55' \
        -format '%[fx:round(mean*w*h)]' info:
}
if CONF=$'[sound]\nvolume = loud\n' start notices "$DATA" --mute --monitor 3; then
    shown=$(yellow_in_corner notices-shown)
    sleep 9.5
    gone=$(yellow_in_corner notices-gone)
    if [ "$shown" -gt $((gone + 1000)) ]; then
        pass "notices: shown over the picture ($shown yellow pixels in the corner), then gone ($gone)"
    else
        fail "notices: $shown yellow pixels in the corner at first and $gone after ten seconds"
    fi
    grep -q "boppler.conf:2: volume is a whole number from 0 to 100, not 'loud'; kept 80" "$WORK/notices.log" &&
        grep -q "there is no monitor 3" "$WORK/notices.log" && pass "notices: both on stderr too" ||
        fail "notices: stderr says: $(cat "$WORK/notices.log")"
    key space
    sleep 1
    key q
    ended_cleanly notices '"q"'
fi

# --- 8. Diagnostics into a closed pipe -------------------------------------------------------
# As in "boppler 2>&1 | head -1": the reader is gone after the first line (here the missing
# sound device's warning), so every later line on stderr meets a closed pipe. F12 says where
# its picture went; the game must play on, and "q" must still save the best score ("007"
# on file, so only a real save makes it "7").

mkdir -p "$WORK/piped/home/.config" "$WORK/piped-data"
cp -r "$DATA/." "$WORK/piped-data/"
printf '007\r\n' >"$WORK/piped-data/hiscore.bpl"
echo 'XDG_PICTURES_DIR="$HOME/Bilder"' >"$WORK/piped/home/.config/user-dirs.dirs"
(cd "$WORK/piped" && exec env -u XDG_CONFIG_HOME -u XDG_DATA_HOME -u XDG_PICTURES_DIR HOME="$WORK/piped/home" \
    SDL_AUDIODRIVER=no-such-driver SDL_RENDER_DRIVER=software \
    "$BOPPLER" --data "$WORK/piped-data" --dump-state "$WORK/piped.json" 2> >(head -1 >"$WORK/piped.head")) &
GAME_PID=$!
if window_of_game piped /dev/null; then
    key space
    sleep 1
    key F12
    sleep 0.5
    key q
    if ended_cleanly piped '"q" with stderr closed'; then
        [ -s "$WORK/piped.head" ] || fail "piped: the pipe's reader took no line, so it proves nothing"
        ls "$WORK"/piped/home/Bilder/boppler/boppler-*.png >/dev/null 2>&1 || fail "piped: F12 saved no picture"
        if printf '7\r\n' | cmp -s - "$WORK/piped-data/hiscore.bpl"; then
            pass "piped: played on past a closed stderr and saved the best score"
        else
            fail "piped: hiscore.bpl after q: $(od -c "$WORK/piped-data/hiscore.bpl" | head -2)"
        fi
    fi
fi

# --- 9. The display goes away ---------------------------------------------------------------
# The X server ends under the game (killed, or the session's display closed), or kills the
# game's own connection (xkill): the game must end as "q" does, best score saved ("007" on
# file, so only a real save makes it "7"), and say so in its own words, not Xlib's.

SHARED_DISPLAY=$DISPLAY
mkdir -p "$WORK/gone-data"
cp -r "$DATA/." "$WORK/gone-data/"
printf '007\r\n' >"$WORK/gone-data/hiscore.bpl"
for how in server xkill; do
    if ! start_xvfb 800x600; then
        fail "gone-$how: no Xvfb of its own started"
        continue
    fi
    PLAIN_XVFB_PID=$xvfb
    if start "gone-$how" "$WORK/gone-data" --mute; then
        key space
        sleep 1
        case $how in
        server) kill "$PLAIN_XVFB_PID" ;;
        xkill) xdotool windowkill "$WINDOW" ;;
        esac
        if ended_cleanly "gone-$how" "the display went away ($how)"; then
            if printf '7\r\n' | cmp -s - "$WORK/gone-$how/data/hiscore.bpl"; then
                pass "gone-$how: the best score was saved"
            else
                fail "gone-$how: hiscore.bpl: $(od -c "$WORK/gone-$how/data/hiscore.bpl" | head -2)"
            fi
            [ "$(field exit "$WORK/gone-$how.json")" = '"quit"' ] || fail "gone-$how: the run did not end by quitting"
            grep -q '^boppler: .*display' "$WORK/gone-$how.log" && pass "gone-$how: said the display went away" ||
                fail "gone-$how: did not say what happened: $(cat "$WORK/gone-$how.log")"
            ! grep -q 'X connection to\|XIO:\|X Error' "$WORK/gone-$how.log" || fail "gone-$how: Xlib spoke: $(cat "$WORK/gone-$how.log")"
        fi
    fi
    kill "$PLAIN_XVFB_PID" 2>/dev/null
    wait "$PLAIN_XVFB_PID" 2>/dev/null
    PLAIN_XVFB_PID=""
done
export DISPLAY=$SHARED_DISPLAY

summary "all desktop checks passed"
