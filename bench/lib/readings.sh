# SPDX-License-Identifier: GPL-2.0-or-later
# Sourced by the benchmarks that play: the game's data with a stage that can be played for
# ever, and readings of a process from /proc.

# bench_data FROM TO: a copy of the data folder FROM in TO, with a level1.bpl whose
# chaser cannot reach the player. Cell number k is column 1 + k / 20, row 1 + k % 20.
# Walls round the edge and down column 16 split the maze; dots on a third of the player's
# side give eating and its tones, and the dots on the chaser's side are never eaten, so
# the stage is never cleared either.
bench_data() {
    mkdir -p "$2"
    cp -r "$1/." "$2/"
    awk 'BEGIN {
        for (k = 0; k < 640; k++) {
            c = 1 + int(k / 20); r = 1 + k % 20
            if (c == 1 || c == 32 || r == 1 || r == 20 || c == 16) v = 1
            else if (c < 16) v = ((c + r) % 3 == 0 && !(c == 2 && r == 19)) ? 2 : 0
            else v = (c == 31 && r == 19) ? 0 : 2
            printf "%d\r\n", v
        }
    }' >"$2/level1.bpl"
}

now() { date +%s.%N; }

# CPU time of a process's threads, in nanoseconds, from the scheduler's own accounting
# (/proc/PID/stat's clock ticks of 10 ms cannot tell 0.1% from 0.2% of a core over 15 s).
# A thread that has ended no longer counts; the programs measured keep theirs.
cpu_ns() {
    local sum=0 ns rest file
    for file in /proc/"$1"/task/*/schedstat; do
        { read -r ns rest <"$file"; } 2>/dev/null && sum=$((sum + ns))
    done
    echo "$sum"
}

# Context switches of every thread of a process: "ALL MAIN".
switches() {
    local all=0 main=0 t v
    for t in /proc/"$1"/task/*; do
        v=$(awk '/ctxt_switches/ {s += $2} END {print s + 0}' "$t/status" 2>/dev/null || echo 0)
        all=$((all + v))
        [ "$(basename "$t")" = "$1" ] && main=$v
    done
    echo "$all $main"
}

# Bytes a process has written so far.
bytes_written() { awk '/^wchar/ {print $2}' "/proc/$1/io"; }
