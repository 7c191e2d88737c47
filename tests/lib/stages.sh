# SPDX-License-Identifier: GPL-2.0-or-later
# Sourced by the tests and benchmarks that play a stage 1 of their own: each function
# copies the data folder FROM into TO and writes TO/level1.bpl anew. Cell number k of the
# stage file (counted from 0) is column 1 + k / 20, row 1 + k % 20; the player starts in
# cell (2, 19).

# walled_stage FROM TO: a stage 1 whose chaser cannot reach the player, for checks that
# read the picture back slowly and for benchmarks that play for a minute. Walls round the
# edge and down column 16 split the maze; dots on a third of the player's side give eating
# and its tones, and the dots on the chaser's side are never eaten, so the stage is never
# cleared either.
walled_stage() {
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

# dot_beside_start FROM TO: FROM's stage 1 with the player's start cell (2, 19) open and a
# dot in (3, 19), beside it: one step right eats it, and the speaker plays 1000, 1500 and
# 2000 Hz one after the other.
dot_beside_start() {
    mkdir -p "$2"
    cp -r "$1/." "$2/"
    tr -s ' ,\r\n\t' '\n' <"$1/level1.bpl" | grep -v '^$' | head -640 |
        awk 'NR == 39 { $0 = 0 } NR == 59 { $0 = 2 } { printf "%s\r\n", $0 }' >"$2/level1.bpl"
}
