# SPDX-License-Identifier: GPL-2.0-or-later
# Sourced by the script tests that play the shipped data: require_data_files DIR exits 77
# (skipped) unless DIR holds every file the game reads.
DATA_FILES="boppler.bpl boppler2.bpl boppler3.bpl block.bpl alien.bpl alien2.bpl enemy.bpl
    enemy2.bpl dot.bpl heart.bpl point.bpl hiscorep.bpl clock.bpl hiscore.bpl"
for n in 2 3 4 5 6 7 8 9 10; do DATA_FILES="$DATA_FILES block$n.bpl"; done
for n in 2 3 4 5; do DATA_FILES="$DATA_FILES dot$n.bpl"; done
for n in 0 1 2 3 4 5 6 7 8 9; do DATA_FILES="$DATA_FILES $n.bpl"; done
for n in 0 1 2 3 4 5 6 7 8; do DATA_FILES="$DATA_FILES level$n.bpl"; done

require_data_files() {
    local f
    for f in $DATA_FILES; do
        if [ ! -f "$1/$f" ]; then
            echo "$1 has no $f yet: skipped"
            exit 77
        fi
    done
}
