#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-2.0-or-later
# Plays a key script live in the desktop window, under Xvfb, typing each key with xdotool
# at its time, and records the session with --record. This is how the live recording
# among the golden replays was made: real play on the real device, replayed headless.
#
# Usage: tools/drive-window.sh BOPPLER DATA_DIR KEYS OUT_PREFIX
# Writes OUT_PREFIX.keys (the recording) and OUT_PREFIX.{json,tones,png} (the live run's
# own reports). The first key must be the space bar on the title screen; it sets the pace:
# the title reads keys once per animation cycle, so every later key is shifted by however
# many cycles the live space bar landed after the scripted one.
set -euo pipefail
boppler=$1 data=$2 keys=$3 out=$4
now() { date +%s.%N; }
xkey() {
  case $1 in
    left) echo Left ;; right) echo Right ;; up) echo Up ;; down) echo Down ;;
    space) echo space ;; enter) echo Return ;; esc) echo Escape ;;
    -) echo minus ;; +) echo plus ;; *) echo "$1" ;;
  esac
}

. "$(dirname "$0")/../tests/lib/xvfb.sh"
start_xvfb 1024x768 || { echo "FAIL: Xvfb did not start"; exit 1; }
trap 'kill "$xvfb" 2>/dev/null' EXIT
export SDL_AUDIODRIVER=${SDL_AUDIODRIVER:-dummy}

"$boppler" --data "$data" --record "$out.keys" --dump-state "$out.json" --tone-log "$out.tones" \
  --screenshot "$out.png" &
game=$!
window=""
for _ in $(seq 100); do
  window=$(xdotool search --name BOPPLER 2>/dev/null | head -1) && [ -n "$window" ] && break
  sleep 0.1
done
xdotool windowactivate --sync "$window" 2>/dev/null || true
sleep 1.5

mapfile -t lines < <(grep -v '^#' "$keys" | grep .)
read -r first_time first_key <<<"${lines[0]}"
[ "$first_key" = space ] || { echo "the first key must be space" >&2; exit 2; }
sent=$(now)
xdotool key --window "$window" space
rest=1
# Keys scripted in the same tick as the space bar must already wait in the buffer when
# the first frame of play reads it.
while [ $rest -lt ${#lines[@]} ] && [ "$(cut -d' ' -f1 <<<"${lines[$rest]}")" = "$first_time" ]; do
  xdotool key --window "$window" "$(xkey "$(cut -d' ' -f2 <<<"${lines[$rest]}")")"
  rest=$((rest + 1))
done
until grep -q ' space$' "$out.keys" 2>/dev/null; do sleep 0.005; done
live_space=$(grep ' space$' "$out.keys" | head -1 | cut -d' ' -f1)
# A key enters the buffer at the first tick boundary after it arrived: on average half a
# tick after it was sent.
origin=$(awk -v s="$sent" -v t="$live_space" 'BEGIN { printf "%.6f", s - t + 0.5 * 65536 / 1193182 }')
# The title reads a key every 12 ticks; the live space bar is read at the first of those
# reads at or after it entered the buffer, and the whole game is later by that much.
shift=$(awk -v a="$live_space" -v b="$first_time" 'BEGIN {
  tick = 65536 / 1193182; d = (a - b) / tick; cycles = int((d - 1e-6) / 12) + ((d - 1e-6) % 12 > 0 ? 1 : 0)
  printf "%.6f", cycles * 12 * tick }')

for line in "${lines[@]:$rest}"; do
  read -r t k <<<"$line"
  # Type each key a tenth of a second early: it then waits in the buffer for the read
  # the script meant, instead of risking the one after.
  wait_for=$(awk -v o="$origin" -v t="$t" -v sh="$shift" -v n="$(now)" 'BEGIN { d = o + t + sh - 0.1 - n; printf "%.3f", (d > 0 ? d : 0) }')
  sleep "$wait_for"
  xdotool key --window "$window" "$(xkey "$k")"
  [ -n "${DRIVE_DEBUG:-}" ] && awk -v o="$origin" -v t="$t" -v sh="$shift" -v n="$(now)" \
    'BEGIN { printf "key at %.3f for %.3f\n", n - o, t + sh }' >&2
done
wait "$game"
