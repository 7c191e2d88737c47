#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-2.0-or-later
# Plays BOPPLER in the terminal device inside tmux and reads the picture back: the maze
# and the status bar (its digits too) must be in their cells in their colours, the player
# must move, and the terminal must be left exactly as it was found after "q", Ctrl+C,
# SIGTERM and SIGHUP. Outside a UTF-8 locale on the Linux console's TERM, the pane must hold
# nothing but ASCII and the same picture in sixteen colours.
#
# Run by ctest as: bash tests/terminal.sh <boppler> <source dir> <build dir>
# Exit 77 (skipped) when tmux is missing or the data folder is incomplete.
# BOPPLER_TEST_DATA=DIR plays another data folder than <source dir>/data.
set -u

BOPPLER=$1
SOURCE=$2
BUILD=$3
DATA=${BOPPLER_TEST_DATA:-$SOURCE/data}

. "$SOURCE/tests/lib/game.sh"
require_tools tmux

. "$SOURCE/tests/lib/datafiles.sh"
require_data_files "$DATA"

WORK=$(mktemp -d "$BUILD/terminal-test.XXXXXX")
. "$SOURCE/tests/lib/tmux.sh"
start_tmux terminal
cleanup() {
    stop_tmux
    if [ "${KEEP_WORK:-}" = "" ]; then rm -rf "$WORK"; fi
}
trap cleanup EXIT

# The checks read the picture back slowly on a loaded machine; on the shipped stage 1 the
# chaser could catch the player meanwhile and end the stage under them. This copy's stage 1
# walls the chaser off (the benchmarks play it for the same reason).
. "$SOURCE/tests/lib/stages.sh"
walled_stage "$DATA" "$WORK/data"
DATA=$WORK/data

. "$SOURCE/tests/lib/checks.sh"

# --- Reading the picture back ----------------------------------------------------------
#
# check.awk turns `tmux capture-pane -e` output back into 320 x 200 screen pixels (the
# block characters' halves and quarters in their 24-bit colours) and compares them with
# what the data files say must be on screen. Checks:
#   picture  the picture is up: many pixels that are not black
#   stage    stage 1: status bar frames, labels and digits (the score 0 and the best score
#            on file), every wall, dot and empty cell of level1.bpl (away from the player
#            and the chaser), in the palette's colours
#   moved    the player has left its start cell (2, 19) and stands further along `dir`
# Quadrant cells show two colours of four pixels; where a block of four expected pixels
# holds more than two colours, each shown pixel need only be one of them.
# With ascii=1 the cells are read as the ASCII glyphs that stand for the blocks (an
# underscore the lower half in the glyph's colour, and so on); with basic=1 the palette's
# colours are expected as their nearest of the sixteen basic ones, and a bright one may
# show dimmed where it had to be a cell's background beside another bright one.
cat > "$WORK/check.awk" <<'AWK'
function hex(r, g, b) { return sprintf("%02x%02x%02x", r, g, b) }
function expand(v) { return v * 4 + int(v / 16) }

# The standard VGA palette of the 256-colour mode.
function makePalette(    i, cga, grey, lev, hues, ramp, hue, n, c, L, H) {
    split("0 0 0 0 0 42 0 42 0 0 42 42 42 0 0 42 0 42 42 21 0 42 42 42 21 21 21 21 21 63 21 63 21 21 63 63 63 21 21 63 21 63 63 63 21 63 63 63", cga, " ")
    for (i = 0; i < 16; i++) PAL[i] = hex(expand(cga[3*i+1]), expand(cga[3*i+2]), expand(cga[3*i+3]))
    split("0 5 8 11 14 17 20 24 28 32 36 40 45 50 56 63", grey, " ")
    for (i = 0; i < 16; i++) PAL[16+i] = hex(expand(grey[i+1]), expand(grey[i+1]), expand(grey[i+1]))
    split("0 16 31 47 63 31 39 47 55 63 45 49 54 58 63 0 7 14 21 28 14 17 21 24 28 20 22 24 26 28 0 4 8 12 16 8 10 12 14 16 11 12 13 15 16", lev, " ")
    split("0 0 4 1 0 4 2 0 4 3 0 4 4 0 4 4 0 3 4 0 2 4 0 1 4 0 0 4 1 0 4 2 0 4 3 0 4 4 0 3 4 0 2 4 0 1 4 0 0 4 0 0 4 1 0 4 2 0 4 3 0 4 4 0 3 4 0 2 4 0 1 4", hues, " ")
    for (ramp = 0; ramp < 9; ramp++)
        for (hue = 0; hue < 24; hue++) {
            n = 32 + ramp * 24 + hue
            for (c = 0; c < 3; c++) L[c] = expand(lev[ramp*5 + hues[hue*3+c+1] + 1])
            PAL[n] = hex(L[0], L[1], L[2])
        }
    for (n = 248; n < 256; n++) PAL[n] = "000000"
}

function channel(h, k) { return index("0123456789abcdef", substr(h, 2*k+1, 1)) * 16 + index("0123456789abcdef", substr(h, 2*k+2, 1)) - 17 }

# The sixteen basic colours in the ANSI order (BASIC[0..15]), each bright one's dark one
# (DIM), and every palette colour as its nearest of them: black only for the nearly black.
function makeBasic(    list, i, n, k, best, bestD, d, dc, top) {
    split("000000 aa0000 00aa00 aa5500 0000aa aa00aa 00aaaa aaaaaa 555555 ff5555 55ff55 ffff55 5555ff ff55ff 55ffff ffffff", list, " ")
    for (i = 0; i < 16; i++) BASIC[i] = list[i+1]
    for (i = 8; i < 16; i++) DIM[BASIC[i]] = BASIC[i-8]
    if (!basic) return
    for (n = 0; n < 256; n++) {
        top = 0
        for (k = 0; k < 3; k++) if (channel(PAL[n], k) > top) top = channel(PAL[n], k)
        bestD = -1
        for (i = (top < 28 ? 0 : 1); i < 16; i++) {
            d = 0
            for (k = 0; k < 3; k++) { dc = channel(PAL[n], k) - channel(BASIC[i], k); d += dc * dc }
            if (bestD < 0 || d < bestD) { bestD = d; best = i }
        }
        PAL[n] = BASIC[best]
    }
}

# A file of numbers, as the game reads them, into NUM[1..count].
function readNumbers(file,    text, line, count) {
    text = ""
    while ((getline line < file) > 0) text = text " " line
    close(file)
    gsub(/[\r\t,]/, " ", text)
    count = split(text, NUM, " ")
    return count
}

function colourNumber(v,    f) {
    v = v + 0
    f = int(v)
    if (v - f > 0.5 || (v - f == 0.5 && f % 2 != 0)) f = f + 1
    f = f % 256
    if (f < 0) f += 256
    return f
}

# A w x h sprite, column by column, into SPR[name, x, y] as palette colours.
function readSprite(name, file, w, h,    k, n) {
    n = readNumbers(data "/" file)
    if (n < w * h) { print "short sprite file " file; exit 2 }
    for (k = 0; k < w * h; k++) SPR[name, int(k / h), k % h] = PAL[colourNumber(NUM[k+1])]
    SW[name] = w; SH[name] = h
}

function expectSprite(name, x0, y0,    x, y) {
    for (x = 0; x < SW[name]; x++)
        for (y = 0; y < SH[name]; y++) E[x0 + x, y0 + y] = SPR[name, x, y]
}

function expectBox(x1, y1, x2, y2, colour, fromX,    x, y) {
    for (x = x1; x <= x2; x++)
        if (x >= fromX) { E[x, y1] = colour; E[x, y2] = colour }
    for (y = y1; y <= y2; y++) {
        if (x1 >= fromX) E[x1, y] = colour
        E[x2, y] = colour
    }
}

# Exact pixels of sprite `name` shown at cell (c, r).
function spriteScore(name, c, r,    x, y, hits) {
    hits = 0
    for (x = 0; x < 10; x++)
        for (y = 0; y < 10; y++) hits += P[10*c - 10 + x, 10*r - 10 + y] == SPR[name, x, y]
    return hits
}

function excluded(c, r,    d) {
    if (r < 2) return 1                     # under the status bar
    if (c == 2 && r == 19) return 1         # the player
    d = (c > 31 ? c - 31 : 31 - c) + (r > 19 ? r - 19 : 19 - r)
    return d <= 6                           # where the chaser may have gone
}

# The cell style (blockN, dotN) whose sprite best matches every cell holding `code`.
function bestStyle(prefix, count, code,    k, name, c, r, score, best, bestScore) {
    bestScore = -1
    for (k = 1; k <= count; k++) {
        name = prefix k
        score = 0
        for (c = 1; c <= 32; c++)
            for (r = 1; r <= 20; r++)
                if (LEVEL[c, r] == code && !excluded(c, r)) score += spriteScore(name, c, r)
        if (score > bestScore) { bestScore = score; best = name }
    }
    return best
}

function expectStage(    k, n, c, r, wall, dot, x, y, best) {
    n = readNumbers(data "/level1.bpl")
    if (n < 640) { print "short level1.bpl"; exit 2 }
    for (k = 0; k < 640; k++) LEVEL[1 + int(k / 20), 1 + k % 20] = NUM[k+1] + 0
    readSprite("block1", "block.bpl", 10, 10)
    for (k = 2; k <= 10; k++) readSprite("block" k, "block" k ".bpl", 10, 10)
    readSprite("dot1", "dot.bpl", 10, 10)
    for (k = 2; k <= 5; k++) readSprite("dot" k, "dot" k ".bpl", 10, 10)
    readSprite("point", "point.bpl", 30, 6)
    readSprite("hiscorep", "hiscorep.bpl", 30, 6)
    readSprite("clock", "clock.bpl", 8, 8)

    wall = bestStyle("block", 10, 1)
    dot = bestStyle("dot", 5, 2)
    for (c = 1; c <= 32; c++)
        for (r = 1; r <= 20; r++) {
            if (excluded(c, r)) continue
            if (LEVEL[c, r] == 1) expectSprite(wall, 10*c - 10, 10*r - 10)
            else if (LEVEL[c, r] == 2) expectSprite(dot, 10*c - 10, 10*r - 10)
            else
                for (x = 0; x < 10; x++)
                    for (y = 0; y < 10; y++) E[10*c - 10 + x, 10*r - 10 + y] = PAL[0]
        }

    # The status bar: frames in colour 3 (the dots box's left end mixes with its icon),
    # the clock icon's middle rows, and the two labels.
    expectBox(120, 0, 215, 7, PAL[3], 0)
    expectBox(59, 0, 100, 7, PAL[3], 0)
    expectBox(1, 0, 40, 7, PAL[3], 10)
    expectBox(230, 0, 318, 7, PAL[3], 0)
    for (x = 0; x < 8; x++)
        for (y = 1; y < 7; y++) E[60 + x, y] = SPR["clock", x, y]
    expectSprite("point", 122, 1)
    expectSprite("hiscorep", 232, 1)

    # The digits: the score's 0, and the best score on file, each digit in its 8-pixel
    # place after the sign place.
    for (k = 0; k <= 9; k++) readSprite("digit" k, k ".bpl", 6, 6)
    expectSprite("digit0", 158, 1)
    n = readNumbers(data "/hiscore.bpl")
    best = sprintf("%d", NUM[1] + 0)
    for (k = 1; k <= length(best); k++) expectSprite("digit" substr(best, k, 1), 247 + 8 * (k + 1), 1)
}

# Compares the shown pixels with every expected one; true when all of at least `least`
# pixels match.
function compare(least,    key, parts, x, y, bx, by, i, j, known, distinct, seen, ok, checked, wrong) {
    checked = 0; wrong = 0
    for (key in E) {
        split(key, parts, SUBSEP)
        x = parts[1] + 0; y = parts[2] + 0
        if (quadrant) {
            bx = x - x % 2; by = y - y % 2
            known = 1; distinct = 0
            split("", seen)
            for (i = 0; i < 2; i++)
                for (j = 0; j < 2; j++) {
                    if (!((bx + i, by + j) in E)) known = 0
                    else if (!(E[bx + i, by + j] in seen)) { seen[E[bx + i, by + j]] = 1; distinct++ }
                }
            if (!known) continue
            ok = distinct <= 2 ? P[x, y] == E[x, y] : (P[x, y] in seen)
        } else {
            ok = P[x, y] == E[x, y] || (basic && (E[x, y] in DIM) && P[x, y] == DIM[E[x, y]])
        }
        checked++
        if (!ok) {
            wrong++
            if (wrong <= 10 && !quiet) printf("pixel (%d, %d): expected %s, shown %s\n", x, y, E[x, y], P[x, y])
        }
    }
    if (!quiet) printf("%d pixels checked, %d wrong\n", checked, wrong)
    return checked >= least && wrong == 0
}

# Sprite `name` is shown whole at cell (c, r), by the comparison rule of compare().
function spriteShown(name, c, r,    x, y, k) {
    split("", E)
    for (x = 0; x < 10; x++)
        for (y = 0; y < 10; y++) E[10*c - 10 + x, 10*r - 10 + y] = SPR[name, x, y]
    return compare(100)
}

function checkMoved(    x, y, c, r, k, clear) {
    readSprite("alien1", "alien.bpl", 10, 10)
    readSprite("alien2", "alien2.bpl", 10, 10)
    clear = 1
    for (x = 10; x < 20; x++)
        for (y = 180; y < 190; y++) if (P[x, y] != PAL[0]) clear = 0
    if (!clear) { print "the start cell (2, 19) is not empty"; return 0 }
    for (k = 1; k <= 31; k++) {
        c = 2 + (dir == "right") * k
        r = 19 - (dir == "up") * k
        if (c > 32 || r < 1) break
        if (spriteShown("alien1", c, r) || spriteShown("alien2", c, r)) {
            printf("player at (%d, %d)\n", c, r)
            return 1
        }
    }
    print "no player found " dir " of the start cell"
    return 0
}

# --- The capture --------------------------------------------------------------------------

function sgr(params,    a, n, i) {
    n = split(params, a, ";")
    if (n == 0) { FG = "def"; BG = "def"; return }
    for (i = 1; i <= n; i++) {
        if (a[i] == "" || a[i] == 0) { FG = "def"; BG = "def" }
        else if (a[i] == 39) FG = "def"
        else if (a[i] == 49) BG = "def"
        else if ((a[i] == 38 || a[i] == 48) && a[i+1] == 2) {
            if (a[i] == 38) FG = hex(a[i+2], a[i+3], a[i+4]); else BG = hex(a[i+2], a[i+3], a[i+4])
            i += 4
        }
        else if (a[i] >= 30 && a[i] <= 37) FG = BASIC[a[i] - 30]
        else if (a[i] >= 90 && a[i] <= 97) FG = BASIC[a[i] - 90 + 8]
        else if (a[i] >= 40 && a[i] <= 47) BG = BASIC[a[i] - 40]
        else if (a[i] >= 100 && a[i] <= 107) BG = BASIC[a[i] - 100 + 8]
    }
}

function put(bits,    x, y) {
    if (quadrant) {
        x = 2 * (COL - LEFT); y = 2 * (ROW - TOP)
        P[x, y] = int(bits / 8) % 2 ? FG : BG
        P[x + 1, y] = int(bits / 4) % 2 ? FG : BG
        P[x, y + 1] = int(bits / 2) % 2 ? FG : BG
        P[x + 1, y + 1] = bits % 2 ? FG : BG
    } else {
        x = COL - LEFT; y = 2 * (ROW - TOP)
        P[x, y] = int(bits / 8) % 2 ? FG : BG
        P[x, y + 1] = int(bits / 2) % 2 ? FG : BG
    }
    COL++
}

function glyphs(text,    i, c, g) {
    for (i = 1; i <= length(text); i++) {
        c = substr(text, i, 1)
        if (c == "\342") {
            g = substr(text, i, 3)
            i += 2
            put(g in BITS ? BITS[g] : 0)
        } else {
            put(ascii && (c in ASCII) ? ASCII[c] : 0)
        }
    }
}

BEGIN {
    makePalette()
    split("200:12 204:3 210:15 214:10 220:5 226:2 227:1 230:8 231:11 232:9 233:14 234:13 235:4 236:6 237:7", g, " ")
    for (i in g) {
        split(g[i], kv, ":")
        # Octal digits of the third byte: "\342\226" then that byte.
        BITS["\342\226" sprintf("%c", (substr(kv[1],1,1) * 64) + (substr(kv[1],2,1) * 8) + substr(kv[1],3,1))] = kv[2] + 0
    }
    # The ASCII glyphs in the place of the blocks, by the quarters their ink covers.
    split(" |.|,|_|'|]|/|J|`|\\|[|L|\"|7|F|#", g, "|")
    for (i = 1; i <= 16; i++) ASCII[g[i]] = i - 1
    makeBasic()
    quadrant = !(cols >= 320 && rows >= 100)
    LEFT = quadrant ? int((cols - 160) / 2) : int((cols - 320) / 2)
    TOP = int((rows - 100) / 2)
    FG = "def"; BG = "def"; ROW = 0
}

{
    COL = 0
    n = split($0, parts, "\033")
    glyphs(parts[1])
    for (k = 2; k <= n; k++) {
        if (match(parts[k], /^\[[0-9;]*[A-Za-z]/)) {
            if (substr(parts[k], RLENGTH, 1) == "m") sgr(substr(parts[k], 2, RLENGTH - 2))
            glyphs(substr(parts[k], RLENGTH + 1))
        } else {
            glyphs(parts[k])
        }
    }
    ROW++
}

END {
    if (check == "picture") {
        lit = 0
        for (key in P) if (P[key] != PAL[0] && P[key] != "def") lit++
        exit lit > 2000 ? 0 : 1
    }
    if (check == "stage") { expectStage(); exit compare(20000) ? 0 : 1 }
    if (check == "moved") { quiet = 1; exit checkMoved() ? 0 : 1 }
    print "unknown check " check
    exit 2
}
AWK

# --- Driving the game ----------------------------------------------------------------------

# start NAME COLUMNS ROWS: the game in a pane of that size, with its own copy of the data
# (its best score $HISCORE, when set), in a UTF-8 locale and 24-bit colour unless
# $GAME_ENV and $COLOUR_ARGS say otherwise.
# The pane records the terminal's modes before and after, and the game's exit status.
start() {
    local name=$1 columns=$2 rows=$3
    rm -rf "${WORK:?}/$name"
    cp -R "$DATA" "$WORK/$name"
    if [ -n "${HISCORE:-}" ]; then printf "$HISCORE" > "$WORK/$name/hiscore.bpl"; fi
    local run="$WORK/$name.run"
    cat > "$run" <<EOF
stty -a > '$WORK/$name.before'
env ${GAME_ENV:-LC_ALL=C.UTF-8} sh -c 'echo \$\$ > "$WORK/$name.pid"; exec "$BOPPLER" --terminal --mute ${COLOUR_ARGS---terminal-colours truecolor} ${MODE_ARGS:-} --data "$WORK/$name"'
echo \$? > '$WORK/$name.status'
stty -a > '$WORK/$name.after'
sleep 600
EOF
    tmux_ new-session -d -s "$name" -x "$columns" -y "$rows" "bash --norc --noprofile '$run'"
}

# screen_is NAME COLUMNS ROWS CHECK [awk vars...]
screen_is() {
    local name=$1 columns=$2 rows=$3 check=$4
    shift 4
    capture "$name"
    LC_ALL=C awk -v data="$WORK/$name" -v check="$check" -v cols="$columns" -v rows="$rows" ${AWK_ARGS:-} "$@" \
        -f "$WORK/check.awk" "$WORK/$name.screen" > "$WORK/$name.$check.log" 2>&1
}

. "$SOURCE/tests/lib/wait.sh"

ended() { [ -s "$WORK/$1.after" ]; }

# The game has ended with status 0 and the terminal's modes are as before it started.
check_ended_cleanly() {
    local name=$1 how=$2
    if ! wait_for 10 ended "$name"; then
        fail "$name: the game did not end after $how"
        return
    fi
    local status
    status=$(cat "$WORK/$name.status")
    [ "$status" = 0 ] || fail "$name: exit status $status after $how"
    # Every mode as before (the window's size may have changed on purpose).
    local size='s/rows [0-9]*; columns [0-9]*;//'
    if ! diff <(sed "$size" "$WORK/$name.before") <(sed "$size" "$WORK/$name.after"); then
        fail "$name: terminal modes differ after $how"
    fi
    grep -qw -- "-echo" "$WORK/$name.after" && fail "$name: echo is off after $how"
    grep -qw -- "-icanon" "$WORK/$name.after" && fail "$name: canonical mode is off after $how"
    # Back on the main screen, with the cursor shown and the game's picture gone.
    capture "$name"
    LC_ALL=C grep -q $'\xe2\x96' "$WORK/$name.screen" && fail "$name: the game's picture is still on the screen after $how"
    [ "$(tmux_ display-message -p -t "$name" '#{alternate_on}#{cursor_flag}')" = "01" ] ||
        fail "$name: alternate screen or hidden cursor left on after $how"
}

LEVEL1=$(tr ',\r\t' '   ' < "$DATA/level1.bpl" | tr -s ' \n' '\n\n' | grep -v '^$')
cell() { echo "$LEVEL1" | sed -n "$(( ($1 - 1) * 20 + $2 ))p"; }

# The way out of the player's start cell (2, 19) in stage 1.
if [ "$(cell 3 19)" != 1 ]; then WAY=right; KEY=Right
elif [ "$(cell 2 18)" != 1 ]; then WAY=up; KEY=Up
else WAY=""; fi

# play NAME COLUMNS ROWS [COLUMNS ROWS]: stage 1 must show as level1.bpl says, the
# player must move, "q" must end the game cleanly. With a second size, the window is
# resized before the move and the picture must be laid out again for the new size.
play() {
    local name=$1 columns=$2 rows=$3
    echo "--- $name: ${columns} x ${rows}"
    start "$name" "$columns" "$rows"
    if ! wait_for 30 screen_is "$name" "$columns" "$rows" picture; then
        fail "$name: no picture on the screen"
        return
    fi
    tmux_ send-keys -t "$name" Space
    show_stage "$name" "$columns" "$rows"
    if [ $# -ge 5 ]; then
        columns=$4 rows=$5
        echo "--- $name: resized to ${columns} x ${rows}"
        tmux_ resize-window -t "$name" -x "$columns" -y "$rows"
        show_stage "$name" "$columns" "$rows"
    fi
    if [ -n "$WAY" ]; then
        tmux_ send-keys -t "$name" "$KEY"
        if ! wait_for 10 screen_is "$name" "$columns" "$rows" moved -v dir="$WAY"; then
            fail "$name: the player did not move $WAY"
        fi
        cat "$WORK/$name.moved.log"
    else
        echo "level1.bpl walls in the start cell: the move is not checked"
    fi
    tmux_ send-keys -t "$name" q
    check_ended_cleanly "$name" '"q"'
}

show_stage() {
    if ! wait_for 15 screen_is "$1" "$2" "$3" stage; then
        fail "$1: stage 1 is not shown as level1.bpl says (${2} x ${3})"
    fi
    cp "$WORK/$1.screen" "$WORK/$1.stage.screen"
    cat "$WORK/$1.stage.log"
}

# The picture is read back as 24-bit colours, in half or quadrant cells (the automatic
# choice would take small cells in a 160 x 100 pane).
MODE_ARGS="--terminal-mode quadrant" play quadrant 160 100
play half 320 100 400 120

# A fresh login on the Linux console: the C locale, TERM=linux, colours as the terminal
# shows them. ASCII only in the pane, sixteen colours, and the same stage and status bar.
# The best score on file has four digits, for the status bar to show.
HISCORE='4096\r\n' GAME_ENV="LC_ALL=C TERM=linux" COLOUR_ARGS="" AWK_ARGS="-v ascii=1 -v basic=1" \
    play ascii 320 100
if [ ! -s "$WORK/ascii.stage.screen" ] || LC_ALL=C grep -q $'[\x80-\xff]' "$WORK/ascii.screen" "$WORK/ascii.stage.screen"; then
    fail "ascii: the pane holds bytes beyond ASCII in the C locale (or no picture)"
fi
grep -q "not UTF-8" "$WORK/ascii.screen" || fail "ascii: no word after the game of the ASCII picture and the locale"

echo "--- Ctrl+C on the title screen"
start ctrlc 160 100
if wait_for 30 screen_is ctrlc 160 100 picture; then
    tmux_ send-keys -t ctrlc C-c
    check_ended_cleanly ctrlc "Ctrl+C"
else
    fail "ctrlc: no picture on the screen"
fi

echo "--- SIGTERM in play"
start sigterm 160 100
if wait_for 30 screen_is sigterm 160 100 picture; then
    tmux_ send-keys -t sigterm Space
    wait_for 15 screen_is sigterm 160 100 stage
    kill -TERM "$(cat "$WORK/sigterm.pid")"
    check_ended_cleanly sigterm SIGTERM
    hiscore=$(od -An -c "$WORK/sigterm/hiscore.bpl" | tr -d ' \n')
    case "$hiscore" in
        *[0-9]\\r\\n) ;;
        *) fail "sigterm: hiscore.bpl is not a number and CR LF: $hiscore" ;;
    esac
else
    fail "sigterm: no picture on the screen"
fi

# The terminal hangs up: the game must save the best score and give the terminal back. The
# score on file is written "007", so only a real save turns it into "7".
echo "--- SIGHUP in play"
HISCORE='007\r\n' start sighup 160 100
if wait_for 30 screen_is sighup 160 100 picture; then
    tmux_ send-keys -t sighup Space
    wait_for 15 screen_is sighup 160 100 stage
    kill -HUP "$(cat "$WORK/sighup.pid")"
    check_ended_cleanly sighup SIGHUP
    [ "$(od -An -c "$WORK/sighup/hiscore.bpl" | tr -d ' \n')" = '7\r\n' ] ||
        fail "sighup: hiscore.bpl after SIGHUP: $(od -An -c "$WORK/sighup/hiscore.bpl")"
else
    fail "sighup: no picture on the screen"
fi

echo "--- F12 where the current folder cannot be searched"
# The terminal has no picture key: F12 must be ignored there like any function key, and the
# game must play on and save the best score on "q". Root searches any folder, so as root
# the game runs as nobody.
as_player=""
[ "$(id -u)" = 0 ] && as_player="setpriv --reuid=nobody --regid=nogroup --clear-groups --"
LOCKED=$(mktemp -d /tmp/boppler-locked.XXXXXX)
mkdir "$LOCKED/here"
cp -R "$DATA" "$LOCKED/data"
chmod 755 "$LOCKED"
[ "$(id -u)" = 0 ] && chown -R nobody:nogroup "$LOCKED"
player_bin=$(cd "$(dirname "$BOPPLER")" && pwd)/$(basename "$BOPPLER")
if ! $as_player test -x "$player_bin"; then
    echo "skip: locked: nobody cannot run $player_bin from here"
else
    cat > "$WORK/locked.run" <<EOF
$as_player sh -c 'cd "\$1/here" && chmod 0 . && exec "\$2" --terminal --mute --terminal-colours truecolor --data "\$1/data" --dump-state "\$1/locked.json"' sh '$LOCKED' '$player_bin'
echo \$? > '$WORK/locked.status'
sleep 600
EOF
    cp -R "$DATA" "$WORK/locked"  # what the picture is checked against
    tmux_ new-session -d -s locked -x 160 -y 100 "bash --norc --noprofile '$WORK/locked.run'"
    if wait_for 30 screen_is locked 160 100 picture; then
        tmux_ send-keys -t locked Space
        sleep 1
        tmux_ send-keys -t locked F12
        sleep 0.5
        tmux_ send-keys -t locked q
        if wait_for 10 test -s "$WORK/locked.status"; then
            [ "$(cat "$WORK/locked.status")" = 0 ] || fail "locked: exit status $(cat "$WORK/locked.status") after F12 and q"
            grep -q '"hiScoreWrites": [1-9]' "$LOCKED/locked.json" 2>/dev/null ||
                fail "locked: the best score was not saved after F12 and q"
        else
            fail "locked: the game did not end on q after F12"
        fi
    else
        fail "locked: no picture on the screen"
    fi
fi
chmod -R u+rwx "$LOCKED" 2>/dev/null
rm -rf "$LOCKED"

summary "all terminal checks passed"
