#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-2.0-or-later
# The replay viewer (--watch) on the real devices: the golden live session played in the
# window under Xvfb and in the terminal under tmux. The viewer's keys must do what they
# say: the right arrow doubles the speed (at 16x the 332-second run comes to its end
# within the minute waited) and the left arrow halves it, space pauses (the picture and the game time hold)
# and goes on, "." and "," jump ten seconds on and back (back to the very same picture),
# Q stops. The last picture must be the headless --screenshot of the same recording, the
# viewer's line apart, and watching must write nothing: no data file, no settings file.
#
# Run by ctest as: bash tests/watch.sh <boppler> <source dir> <build dir>
# Exit 77 (skipped) when neither Xvfb with xdotool and ImageMagick nor tmux is there.
set -u

. "$2/tests/lib/game.sh"
BOPPLER=$(absolute "$1")
SOURCE=$(cd "$2" && pwd)
BUILD=$(absolute "$3")
RUN=$SOURCE/tests/golden/live-session.keys

have() { for tool in "$@"; do command -v "$tool" >/dev/null 2>&1 || return 1; done; }
WINDOW_TOOLS=0 TERMINAL_TOOLS=0
have Xvfb xdotool import convert compare && WINDOW_TOOLS=1
have tmux convert && TERMINAL_TOOLS=1
if [ $WINDOW_TOOLS = 0 ] && [ $TERMINAL_TOOLS = 0 ]; then
    skip "neither Xvfb, xdotool and ImageMagick nor tmux is installed"
fi

. "$SOURCE/tests/lib/datafiles.sh"
require_data_files "$SOURCE/data"
. "$SOURCE/tests/lib/checks.sh"
. "$SOURCE/tests/lib/wait.sh"

WORK=$(mktemp -d "$BUILD/watch-test.XXXXXX")
. "$SOURCE/tests/lib/tmux.sh"
start_tmux watch
xvfb=""
GAME=""
cleanup() {
    [ -n "$GAME" ] && kill -KILL "$GAME" 2>/dev/null
    [ -n "$xvfb" ] && { kill "$xvfb" 2>/dev/null; wait "$xvfb" 2>/dev/null; }
    stop_tmux
    if [ "${KEEP_WORK:-}" = "" ]; then rm -rf "$WORK"; else echo "work folder: $WORK"; fi
}
trap cleanup EXIT

cp -R "$SOURCE/data" "$WORK/data"
mkdir -p "$WORK/home/Pictures"
export HOME=$WORK/home
unset XDG_CONFIG_HOME XDG_DATA_HOME XDG_PICTURES_DIR BOPPLER_DATA
if ! "$BOPPLER" --replay "$RUN" --data "$WORK/data" --screenshot "$WORK/end.png" 2>"$WORK/replay.err"; then
    echo "FAIL: the headless replay failed: $(cat "$WORK/replay.err")"
    exit 1
fi
listing() { find "$WORK/data" "$WORK/home" -path "$WORK/home/Pictures" -prune -o -printf '%p %s %T@\n' | sort; }
listing >"$WORK/before"

# wrote_nothing NAME: the data folder and the home folder (its pictures apart) as before.
wrote_nothing() {
    if listing | cmp -s - "$WORK/before"; then
        pass "$1: watching wrote no data or settings file"
    else
        fail "$1: watching wrote into the data or the home folder: $(listing | diff "$WORK/before" - | tr '\n' ' ')"
    fi
}

# --- The window ---------------------------------------------------------------------------

if [ $WINDOW_TOOLS = 1 ]; then
    . "$SOURCE/tests/lib/xvfb.sh"
    if ! start_xvfb 1280x1024; then
        fail "window: Xvfb did not start"
    else
        SDL_AUDIODRIVER=dummy SDL_RENDER_DRIVER=software "$BOPPLER" --watch "$RUN" --data "$WORK/data" --mute \
            >"$WORK/window.log" 2>&1 &
        GAME=$!
        if ! WINDOW=$(game_window "$GAME"); then
            fail "window: no window named BOPPLER appeared"
            cat "$WORK/window.log"
        else
            xdotool windowactivate --sync "$WINDOW" 2>/dev/null || xdotool windowfocus "$WINDOW"
            sleep 0.5
            key() { xdotool key --window "$WINDOW" "$@"; }
            # The window sampled back down to the game's 320 x 200 screen.
            shot() {
                import -window "$WINDOW" "$WORK/$1-window.png" &&
                    convert "$WORK/$1-window.png" -sample '320x200!' "$WORK/$1.png"
            }
            same() { [ "$(compare -metric AE "$WORK/$1.png" "$WORK/$2.png" null: 2>&1)" = 0 ]; }
            # Above the bottom wall, where the viewer's line lies, the window shows the screen.
            above_line() { convert "$WORK/$1.png" -crop 320x190+0+0 +repage "$WORK/$1-above.png"; }
            ended_picture() {
                shot now && above_line now && [ "$(compare -metric AE "$WORK/now-above.png" "$WORK/end-above.png" null: 2>&1)" = 0 ]
            }
            above_line end
            for _ in 1 2 3 4; do key Right; sleep 0.1; done
            sleep 2
            key space
            sleep 0.5
            shot held && sleep 1 && shot held-later
            same held held-later && pass "window: a pause holds the picture" ||
                fail "window: the picture moved while paused"
            key period
            sleep 0.7
            shot on
            same held on && fail "window: the jump on did not move the picture" || pass "window: \".\" jumps on"
            key comma
            sleep 0.7
            shot back
            same held back && pass "window: \",\" jumps back to the very same picture" ||
                fail "window: a jump on and back does not show the picture it left"
            key space
            started=$(date +%s)
            # At 16x the rest of the 332-second run takes some twenty seconds; at 1x it
            # would not end in the minute waited.
            if wait_for 60 ended_picture; then
                pass "window: at 16x the run came to its end $(($(date +%s) - started)) s later," \
                    "and its last picture is the headless replay's"
                key F12
                for _ in $(seq 30); do
                    saved=$(ls "$HOME"/Pictures/boppler/boppler-*.png 2>/dev/null | head -1)
                    [ -n "$saved" ] && break
                    sleep 0.1
                done
                if [ -n "$saved" ] && [ "$(compare -metric AE "$saved" "$WORK/end.png" null: 2>&1)" = 0 ]; then
                    pass "window: F12 at the end saves exactly the headless --screenshot"
                else
                    fail "window: F12 at the end saved ${saved:-nothing}, not the headless --screenshot"
                fi
            else
                fail "window: the run did not reach the headless replay's last picture"
            fi
            key q
            if wait_for 5 eval '! kill -0 "$GAME" 2>/dev/null'; then
                wait "$GAME"
                status=$?
                [ "$status" = 0 ] && pass "window: Q stops with status 0" || fail "window: status $status after Q"
            else
                fail "window: still watching five seconds after Q"
            fi
            GAME=""
            wrote_nothing window
        fi
        kill "$xvfb" 2>/dev/null
        wait "$xvfb" 2>/dev/null
        xvfb=""
    fi
fi

# --- The terminal -------------------------------------------------------------------------

if [ $TERMINAL_TOOLS = 1 ]; then
    cat >"$WORK/terminal.run" <<EOF
"$BOPPLER" --watch "$RUN" --data "$WORK/data" --terminal --terminal-mode half --terminal-colours truecolor --mute
echo \$? > "$WORK/terminal.status"
sleep 600
EOF
    tmux_ new-session -d -s watch -x 320 -y 101 "bash --norc --noprofile '$WORK/terminal.run'"
    # The viewer's line, as the terminal shows it over the picture's last row.
    line() { tmux_ capture-pane -t watch -p | grep -o 'REPLAY  [^ ]*  [0-9]*:[0-9.]*' | tail -1; }
    says() { line | grep -q -- "$1"; }
    seconds() { line | awk '{ split($3, t, ":"); print t[1] * 60 + t[2] }'; }
    if ! wait_for 15 says 'REPLAY  1X'; then
        fail "terminal: no 'REPLAY  1X' line over the picture"
    else
        pass "terminal: the line over the picture says $(line)"
        for _ in 1 2 3 4; do tmux_ send-keys -t watch Right; done
        wait_for 3 says '  16X  ' && pass "terminal: four right arrows: 16X" || fail "terminal: $(line) after four right arrows"
        tmux_ send-keys -t watch Left
        wait_for 3 says '  8X  ' && pass "terminal: the left arrow halves it: 8X" || fail "terminal: $(line) after a left arrow"
        tmux_ send-keys -t watch Right
        sleep 1
        tmux_ send-keys -t watch Space
        wait_for 3 says PAUSED || fail "terminal: no PAUSED after space"
        held=$(seconds)
        sleep 1
        [ "$(seconds)" = "$held" ] && pass "terminal: paused, the game time holds at $held s" ||
            fail "terminal: the game time moved from $held to $(seconds) s while paused"
        tmux_ send-keys -t watch .
        jumped() { [ "$(seconds)" != "$held" ]; }
        wait_for 3 jumped
        on=$(seconds)
        awk -v a="$held" -v b="$on" 'BEGIN { exit !(b - a > 9.8 && b - a < 10.2) }' &&
            pass "terminal: \".\" jumps ten seconds on ($held to $on s)" || fail "terminal: \".\" went from $held to $on s"
        tmux_ send-keys -t watch ,
        back() { [ "$(seconds)" = "$held" ]; }
        wait_for 3 back && pass "terminal: \",\" jumps back to $held s" || fail "terminal: \",\" went to $(seconds) s, not $held"
        tmux_ send-keys -t watch Space
        if wait_for 60 says END; then
            pass "terminal: the run played to its end: $(line)"
            # The picture cell by cell (upper half blocks: the top pixel in the foreground,
            # the bottom one in the background) against the headless screenshot, its last
            # two pixel rows apart, where the viewer's line is.
            tmux_ capture-pane -t watch -e -p -N >"$WORK/terminal.screen"
            LC_ALL=C awk '
                function sgr(params,    a, n, i) {
                    n = split(params, a, ";")
                    if (n == 0) { FG = "-"; BG = "-" }
                    for (i = 1; i <= n; i++) {
                        if (a[i] == "" || a[i] == 0) { FG = "-"; BG = "-" }
                        else if ((a[i] == 38 || a[i] == 48) && a[i+1] == 2) {
                            c = sprintf("%d %d %d", a[i+2], a[i+3], a[i+4])
                            if (a[i] == 38) FG = c; else BG = c
                            i += 4
                        }
                    }
                }
                function glyphs(text,    i) {
                    for (i = 1; i <= length(text); i++) {
                        if (substr(text, i, 3) == "\342\226\200") { top = FG; i += 2 } else top = BG
                        if (COL < 320 && ROW < 99) { print COL, 2 * ROW, top; print COL, 2 * ROW + 1, BG }
                        COL++
                    }
                }
                { COL = 0; n = split($0, parts, "\033"); glyphs(parts[1])
                  for (k = 2; k <= n; k++)
                      if (match(parts[k], /^\[[0-9;]*[A-Za-z]/)) {
                          if (substr(parts[k], RLENGTH, 1) == "m") sgr(substr(parts[k], 2, RLENGTH - 2))
                          glyphs(substr(parts[k], RLENGTH + 1))
                      } else glyphs(parts[k])
                  ROW++ }' "$WORK/terminal.screen" | sort -n -k2 -k1 >"$WORK/terminal.pixels"
            convert "$WORK/end.png" -compress none -depth 8 ppm:- | tr -s ' \n' '\n\n' | tail -n +5 |
                awk 'NR % 3 == 1 { r = $1 } NR % 3 == 2 { g = $1 } NR % 3 == 0 {
                         p = (NR / 3) - 1; x = p % 320; y = int(p / 320)
                         if (y < 198) print x, y, r, g, $1 }' | sort -n -k2 -k1 >"$WORK/end.pixels"
            if cmp -s "$WORK/terminal.pixels" "$WORK/end.pixels"; then
                pass "terminal: the last picture is the headless replay's, pixel for pixel"
            else
                fail "terminal: the last picture differs from the headless replay's:" \
                    "$(diff "$WORK/end.pixels" "$WORK/terminal.pixels" | head -4 | tr '\n' ' ')"
            fi
        else
            fail "terminal: the run did not end: $(line)"
        fi
        tmux_ send-keys -t watch q
        stopped() { [ -s "$WORK/terminal.status" ]; }
        if wait_for 5 stopped; then
            [ "$(cat "$WORK/terminal.status")" = 0 ] && pass "terminal: Q stops with status 0" ||
                fail "terminal: status $(cat "$WORK/terminal.status") after Q"
        else
            fail "terminal: still watching five seconds after Q"
        fi
        wrote_nothing terminal
    fi
fi

summary "the replay viewer does what its keys say, in the window and the terminal"
