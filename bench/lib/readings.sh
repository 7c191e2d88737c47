# SPDX-License-Identifier: GPL-2.0-or-later
# Sourced by the benchmarks that play: readings of a process from /proc. (The stage they
# play, one that can be played for ever, is tests/lib/stages.sh's walled_stage.)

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
