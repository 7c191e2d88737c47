# SPDX-License-Identifier: GPL-2.0-or-later
# Sourced by scripts that need a sound server of their own: start_pulse DIR [SINK OPTIONS]
# starts PulseAudio with one null sink (module-null-sink and its options), keeping all it
# writes in DIR and its log in DIR.log, listening on DIR/native only. Leaves its process
# id in $pulse (the caller stops it by that id) and exports PULSE_SERVER. Returns 1 when
# the server does not come up.
start_pulse() {
    local dir=$1 sink=${2:-}
    mkdir -p "$dir"
    env HOME="$dir" XDG_RUNTIME_DIR="$dir" PULSE_RUNTIME_PATH="$dir" PULSE_STATE_PATH="$dir" \
        pulseaudio -n --daemonize=no --exit-idle-time=-1 --use-pid-file=no \
        -L "module-null-sink${sink:+ $sink}" \
        -L "module-native-protocol-unix socket=$dir/native auth-anonymous=1" >"$dir.log" 2>&1 &
    pulse=$!
    export PULSE_SERVER="unix:$dir/native"
    for _ in $(seq 100); do
        if command -v pactl >/dev/null 2>&1; then
            pactl info >/dev/null 2>&1 && return 0
        elif [ -S "$dir/native" ]; then
            return 0
        fi
        kill -0 "$pulse" 2>/dev/null || return 1
        sleep 0.1
    done
    return 1
}
