# SPDX-License-Identifier: GPL-2.0-or-later
# Sourced by scripts that need a virtual X server: start_xvfb WIDTHxHEIGHT [XVFB OPTIONS...]
# starts one on a display it picks itself (so that runs side by side never share a server),
# sets DISPLAY and leaves its process id in $xvfb. Returns 1 when the server does not come
# up. The server never resets between clients, so that a window opened just after another
# closed cannot find the display gone for a moment; and the display must answer a client
# before it is handed over, since a loaded machine can be slow to start accepting them.
start_xvfb() {
  local displayfile size=$1
  shift
  displayfile=$(mktemp)
  Xvfb -displayfd 3 -screen 0 "${size}x24" -nolisten tcp -noreset "$@" 3>"$displayfile" >/dev/null 2>&1 &
  xvfb=$!
  for _ in $(seq 400); do grep -q . "$displayfile" 2>/dev/null && [ "$(tail -c1 "$displayfile" | od -An -c | tr -d ' ')" = '\n' ] && break; sleep 0.05; done
  if ! grep -q . "$displayfile"; then rm -f "$displayfile"; return 1; fi
  export DISPLAY=:$(head -1 "$displayfile")
  rm -f "$displayfile"
  if command -v xdpyinfo >/dev/null 2>&1; then
    for _ in $(seq 100); do xdpyinfo >/dev/null 2>&1 && return 0; sleep 0.1; done
    return 1
  fi
}

# game_window PID: prints the id of the process's window named BOPPLER once it has one;
# status 1 when none has appeared within ten seconds.
game_window() {
  local id
  for _ in $(seq 100); do
    id=$(xdotool search --pid "$1" --name '^BOPPLER$' 2>/dev/null | head -1)
    [ -n "$id" ] && { echo "$id"; return 0; }
    sleep 0.1
  done
  return 1
}
