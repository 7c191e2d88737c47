# SPDX-License-Identifier: GPL-2.0-or-later
# Sourced by the scripts that watch a real program: wait_for SECONDS COMMAND... runs the
# command four times a second until it succeeds (status 0) or the time is up (status 1).
wait_for() {
    local tries=$(($1 * 4))
    shift
    while [ "$tries" -gt 0 ]; do
        if "$@"; then return 0; fi
        sleep 0.25
        tries=$((tries - 1))
    done
    return 1
}
