#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-2.0-or-later
# The manuals and completions as installed (cmake --install into a scratch prefix):
#   - man --warnings has nothing to say of any page;
#   - boppler(6) lists every option of boppler --help with the value --help gives it, and
#     no option --help does not know;
#   - bopasset(6) has each of bopasset's usage lines in its synopsis and a paragraph for
#     each command, so that a new command cannot ship without its page;
#   - boppler.conf(5) has every section the game writes into a new settings file;
#   - the bash completions complete what the installed programs take.
#
# Run by ctest as: bash tests/manuals.sh <boppler> <source dir> <build dir>
set -uo pipefail
SRC=$2 BUILD=$3
command -v man >/dev/null || { echo "SKIP: man is not installed (tools/setup.sh test)"; exit 77; }
WORK=$(mktemp -d "${TMPDIR:-/tmp}/boppler-manuals-XXXXXX")
trap 'rm -rf "$WORK"' EXIT
. "$SRC/tests/lib/checks.sh"

ROOT=$WORK/root
if ! cmake --install "$BUILD" --prefix "$ROOT" >"$WORK/install.log" 2>&1; then
    cat "$WORK/install.log"
    fail "cmake --install failed"
    exit 1
fi
BOPPLER=$ROOT/games/boppler BOPASSET=$ROOT/games/bopasset
mandir=$ROOT/share/man

# --- Every page renders without a warning --------------------------------------------------
pages=0
for page in "$mandir"/man*/*.gz; do
    warnings=$(LC_ALL=C.UTF-8 MANWIDTH=80 man --warnings -l "$page" 2>&1 >/dev/null)
    [ -z "$warnings" ] && pass "man --warnings: $(basename "$page")" || fail "man --warnings $(basename "$page"): $warnings"
    pages=$((pages + 1))
done
for page in man6/boppler.6.gz man6/bopasset.6.gz man5/boppler.conf.5.gz; do
    [ -f "$mandir/$page" ] || fail "no $page installed"
done

# render PAGE: the page as text, wide enough that no line is broken.
render() { LC_ALL=C MANWIDTH=250 man -l "$mandir/$1" 2>/dev/null | col -bx; }
# section NAME: the lines of one section of the text on stdin.
section() { awk -v name="$1" '/^[A-Z]/ { on = ($0 == name) } on'; }

# --- boppler(6) and --help -------------------------------------------------------------------
# An option's line in --help is "  --name VALUE  help" (or the left part alone, help below);
# in the page, the paragraph's tag: "--name VALUE", other spellings after a comma.
"$BOPPLER" --help >"$WORK/help.txt" || fail "boppler --help failed"
help_options() {
    local line
    while IFS= read -r line; do
        [[ $line =~ ^\ \ (-[^\ ]+)(\ ([^\ ]+))?(\ \ |$) ]] && echo "${BASH_REMATCH[1]} ${BASH_REMATCH[3]}"
    done <"$WORK/help.txt"
}
help_options | sed 's/ $//' >"$WORK/help.options"
# The tags are read from the page's source, the line after each .TP in OPTIONS with its
# fonts taken out: rendered, a short tag and its paragraph share a line.
zcat "$mandir/man6/boppler.6.gz" | awk '/^\.SH/ { on = ($0 == ".SH OPTIONS") } on && tag { print } { tag = ($0 == ".TP") }' |
    sed -E 's/\\f[BIRP]//g; s/\\-/-/g; s/\\e/\\/g' >"$WORK/tags"
missing="" stale=""
while read -r name value; do
    grep -qE -- "^([^ ]+, )*$name(, [^ ]+)*${value:+ }$(printf '%s' "$value" | sed 's/[|.]/\\&/g')\$" "$WORK/tags" ||
        missing+=" $name${value:+ $value}"
done <"$WORK/help.options"
while IFS= read -r tag; do
    first=${tag%% *}
    first=${first%,}
    grep -q -- "^$first\( \|\$\)" "$WORK/help.options" || stale+=" $first"
done <"$WORK/tags"
count=$(wc -l <"$WORK/help.options")
[ "$count" -ge 30 ] || fail "only $count options read from boppler --help: its layout changed?"
[ -z "$missing" ] && pass "boppler(6) lists all $count options of --help, each with its value" ||
    fail "boppler(6) lacks, or gives another value to:$missing"
[ -z "$stale" ] && pass "boppler(6) lists no option that --help does not" || fail "boppler(6) lists options --help does not:$stale"
grep -q -- '--terminal-colors' "$WORK/tags" && pass "boppler(6) gives the other spelling --terminal-colors" ||
    fail "boppler(6) leaves out --terminal-colors"

# The keys, the environment and the files a player looks the page up for.
text=$(render man6/boppler.6.gz)
absent=""
for word in WASD F8 F9 F10 F11 F12 Alt+Enter Ctrl+Z Ctrl+C Gamepad 'Watching a recording' \
    BOPPLER_DATA XDG_DATA_HOME XDG_CONFIG_HOME XDG_PICTURES_DIR COLORTERM TERM LC_ALL SDL_AUDIODRIVER \
    boppler.conf hiscore.bpl Pictures/boppler 'EXIT STATUS'; do
    case $word in WASD) grep -q 'W A S D' <<<"$text" || absent+=" $word" ;; *) grep -qF -- "$word" <<<"$text" || absent+=" '$word'" ;; esac
done
[ -z "$absent" ] && pass "boppler(6) has the keys, environment, files and exit status" || fail "boppler(6) says nothing of:$absent"

# --- bopasset(6) and its usage ---------------------------------------------------------------
"$BOPASSET" --help >"$WORK/usage.txt" || fail "bopasset --help failed"
synopsis=$(render man6/bopasset.6.gz | section SYNOPSIS | tr -s ' \n' '  ')
description=$(render man6/bopasset.6.gz | section DESCRIPTION)
missing="" commands=0
while read -r line; do
    line=${line#usage: }
    line=$(tr -s ' ' <<<"$line")
    [[ $line == bopasset* ]] || continue
    commands=$((commands + 1))
    grep -qF -- " $line " <<<" $synopsis " || missing+=" synopsis: '$line';"
    command=$(cut -d' ' -f2 <<<"$line")
    grep -qE -- "^ {7}$command( |,|\$)" <<<"$description" || missing+=" no paragraph for $command;"
done <"$WORK/usage.txt"
[ "$commands" -ge 5 ] || fail "only $commands usage lines read from bopasset --help"
[ -z "$missing" ] && pass "bopasset(6) has all $commands usage lines and a paragraph for each command" ||
    fail "bopasset(6) and its usage differ:$missing"

# --- boppler.conf(5) and the settings file ---------------------------------------------------
# The game writes the file as it first opens a terminal; a terminal of tmux where there is one.
conf=$(render man5/boppler.conf.5.gz | section SETTINGS)
if command -v tmux >/dev/null; then
    home=$WORK/home
    mkdir -p "$home"
    tmux -L "manuals-$$" new-session -d -x 100 -y 40 \
        "env HOME=$home XDG_CONFIG_HOME=$home/.config XDG_DATA_HOME=$home/data TERM=xterm $BOPPLER --terminal --mute"
    file=$home/.config/boppler/boppler.conf
    for _ in $(seq 50); do [ -s "$file" ] && break; sleep 0.1; done
    tmux -L "manuals-$$" kill-server 2>/dev/null
    if [ -s "$file" ]; then
        absent=""
        section=""
        while IFS= read -r line; do
            if [[ $line =~ ^\[(.*)\]$ ]]; then
                section=${BASH_REMATCH[1]}
                grep -qF "[$section]" <<<"$conf" || absent+=" [$section]"
            elif [[ $line =~ ^([a-z-]+)\ = ]] && [ "$section" != keys ] && [ "$section" != gamepad ]; then
                grep -qE "^ {7}${BASH_REMATCH[1]} = " <<<"$conf" || absent+=" $section.${BASH_REMATCH[1]}"
            elif [[ $line =~ ^(; )?([a-z-]+)\ = ]]; then  # a binding: a game key or window action
                grep -qE "^ {7}${BASH_REMATCH[2]}( |\$)" <<<"$conf" || absent+=" $section.${BASH_REMATCH[2]}"
            fi
        done <"$file"
        [ -z "$absent" ] && pass "boppler.conf(5) has every section and key of a new settings file" ||
            fail "boppler.conf(5) lacks:$absent"
    else
        fail "the game wrote no settings file in a terminal"
    fi
fi

# --- The completions -------------------------------------------------------------------------
completions=$ROOT/share/bash-completion/completions
if [ ! -f /usr/share/bash-completion/bash_completion ]; then
    echo "SKIP: bash-completion is not installed (tools/setup.sh test): the completions are not tried"
else
    mkdir -p "$WORK/here/levels" && touch "$WORK/here/a.bpl" "$WORK/here/b.png" "$WORK/here/notes.txt"
    # complete PROGRAM WORDS...: what completing the last word gives, sorted, one line.
    complete_words() {
        (
            cd "$WORK/here" || exit 1
            . /usr/share/bash-completion/bash_completion
            . "$completions/$1"
            local program=$1
            shift
            local line=$program
            [ $# -gt 0 ] && line+=" $*"
            COMP_WORDS=("$ROOT/games/$program" "$@")
            COMP_CWORD=$#
            COMP_LINE="$ROOT/games/$line" COMP_POINT=${#COMP_LINE}
            "_$program" "$ROOT/games/$program" "${COMP_WORDS[COMP_CWORD]}" "${COMP_WORDS[COMP_CWORD - 1]}"
            printf '%s\n' "${COMPREPLY[@]}" | sort | tr '\n' ' ' | sed 's/ $//'
        ) 2>&1
    }
    # Cases: the words (the last one being completed) | what it must give.
    while IFS='|' read -r words want; do
        read -ra words <<<"$words"
        [ "${words[-1]}" = "''" ] && words[-1]=""
        got=$(complete_words "${words[@]}")
        [ "$got" = "$want" ] && pass "completing '${words[*]}': $want" || fail "completing '${words[*]}' gives '$got', not '$want'"
    done <<'EOF'
boppler --sca|--scale
boppler --terminal-m|--terminal-mode
boppler --terminal-mode ''|auto half quadrant small
boppler --terminal-colours t|truecolor
boppler --data ''|levels
boppler --record ''|a.bpl b.png levels notes.txt
boppler --scale ''|
bopasset me|measure
bopasset check ''|levels
bopasset png ''|a.bpl levels
bopasset png a.bpl ''|b.png levels
bopasset png a.bpl b.png --s|--scale --size
bopasset png a.bpl b.png --scale ''|
bopasset title-shot levels 3 ''|b.png levels
EOF
    all=$(complete_words boppler --)
    missing=""
    while read -r name _; do [[ " $all " == *" $name "* ]] || missing+=" $name"; done <"$WORK/help.options"
    [ -z "$missing" ] && pass "completing 'boppler --' offers every option of --help" || fail "completing 'boppler --' leaves out:$missing"
    all=$(complete_words bopasset '')
    missing=""
    while read -r _ command _; do [[ " $all " == *" $command "* ]] || missing+=" $command"; done < <(sed 's/^usage: //' "$WORK/usage.txt")
    [ -z "$missing" ] && pass "completing 'bopasset' offers every command" || fail "completing 'bopasset' leaves out:$missing"
fi

[ "$FAILURES" -eq 0 ] || { echo "$FAILURES manual checks failed"; exit 1; }
echo "all manual checks passed ($pages pages)"
