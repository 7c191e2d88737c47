# Sourced by scripts that need a virtual X server: start_xvfb WIDTHxHEIGHT starts one on a
# display it picks itself (so that runs side by side never share a server), sets DISPLAY
# and leaves its process id in $xvfb. Returns 1 when the server does not come up.
start_xvfb() {
  local displayfile
  displayfile=$(mktemp)
  Xvfb -displayfd 3 -screen 0 "${1}x24" -nolisten tcp 3>"$displayfile" >/dev/null 2>&1 &
  xvfb=$!
  for _ in $(seq 100); do [ -s "$displayfile" ] && break; sleep 0.05; done
  if [ ! -s "$displayfile" ]; then rm -f "$displayfile"; return 1; fi
  export DISPLAY=:$(head -1 "$displayfile")
  rm -f "$displayfile"
}
