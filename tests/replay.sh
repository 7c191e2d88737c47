#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-2.0-or-later
# A session played live in the desktop window (under Xvfb, keys typed by xdotool) and
# recorded with --record replays headless into exactly the same end: the same state dump,
# the same tone log and the same screen, even into a folder whose best score has changed
# since (the recording keeps the one it started with), and without writing that folder.
set -u
boppler=$1 src=$2
for tool in Xvfb xdotool; do command -v "$tool" >/dev/null || { echo "skip: no $tool"; exit 77; }; done
[ -f "$src/data/level8.bpl" ] || { echo "skip: no data"; exit 77; }

work=$(mktemp -d)
trap 'kill "$xvfb" 2>/dev/null; rm -rf "$work"' EXIT
. "$src/tests/lib/xvfb.sh"
start_xvfb 1024x768 || { echo "FAIL: Xvfb did not start"; exit 1; }
export SDL_AUDIODRIVER=dummy SDL_RENDER_DRIVER=software

cp -r "$src/data" "$work/live"
cp -r "$src/data" "$work/replay"
"$boppler" --data "$work/live" --record "$work/session.keys" --dump-state "$work/live.json" \
  --tone-log "$work/live.tones" --screenshot "$work/live.png" 2>"$work/live.err" &
game=$!
for _ in $(seq 50); do
  window=$(xdotool search --name BOPPLER 2>/dev/null | head -1)
  [ -n "$window" ] && break
  sleep 0.2
done
[ -n "$window" ] || { echo "FAIL: no window"; cat "$work/live.err"; exit 1; }
xdotool windowactivate --sync "$window" 2>/dev/null || xdotool windowfocus "$window"
sleep 0.5
# Title, then a little of stage 1: turns, a speed change, a pause, and quit.
for key in space Left Up Right minus Down P x p Left Up q; do
  xdotool key --window "$window" "$key"
  sleep 0.7
done
wait "$game"
status=$?
[ "$status" -eq 0 ] || { echo "FAIL: live run ended with $status"; cat "$work/live.err"; exit 1; }
grep -q '"exit": "quit"' "$work/live.json" || { echo "FAIL: live run did not quit"; exit 1; }
[ "$(grep -vc '^#' "$work/session.keys")" -ge 10 ] || { echo "FAIL: keys not recorded"; cat "$work/session.keys"; exit 1; }

grep -q '^# best score ' "$work/session.keys" || { echo "FAIL: no best score recorded"; cat "$work/session.keys"; exit 1; }
printf '987654\r\n' >"$work/replay/hiscore.bpl"
find "$work/replay" -printf "%p %s %T@\n" | sort >"$work/replay.before"
"$boppler" --replay "$work/session.keys" --data "$work/replay" --dump-state "$work/replay.json" \
  --tone-log "$work/replay.tones" --screenshot "$work/replay.png" || { echo "FAIL: replay failed"; exit 1; }
fail=0
for f in json tones png; do
  cmp -s "$work/live.$f" "$work/replay.$f" || { echo "FAIL: replay differs in .$f"; fail=1; }
done
[ $fail -eq 0 ] || { diff "$work/live.json" "$work/replay.json"; cat "$work/session.keys"; exit 1; }
find "$work/replay" -printf "%p %s %T@\n" | sort | cmp -s - "$work/replay.before" || { echo "FAIL: the replay wrote into its data folder"; exit 1; }
echo "replay matches the live session"
