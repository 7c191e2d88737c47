# Sourced by the scripts that play a data folder: data_complete DIR says (and returns 1)
# when DIR lacks one of the game's files, so that the script can skip rather than fail.
data_complete() {
    local files="boppler.bpl boppler2.bpl boppler3.bpl block.bpl alien.bpl alien2.bpl enemy.bpl
        enemy2.bpl dot.bpl heart.bpl point.bpl hiscorep.bpl clock.bpl hiscore.bpl" n f
    for n in 2 3 4 5 6 7 8 9 10; do files="$files block$n.bpl"; done
    for n in 2 3 4 5; do files="$files dot$n.bpl"; done
    for n in 0 1 2 3 4 5 6 7 8 9; do files="$files $n.bpl"; done
    for n in 0 1 2 3 4 5 6 7 8; do files="$files level$n.bpl"; done
    for f in $files; do
        if [ ! -f "$1/$f" ]; then
            echo "$1 has no $f yet: skipped"
            return 1
        fi
    done
}
