# SPDX-License-Identifier: GPL-2.0-or-later
# Sourced first by the script tests (ctest runs each as: bash SCRIPT BOPPLER SOURCE BUILD):
# what every one of them says the same way.

# absolute PATH: PATH from the root (its folder must exist), for programs and folders that
# are used again after a cd.
absolute() { (cd "$(dirname "$1")" && echo "$(pwd)/$(basename "$1")"); }

# field NAME FILE: one value of a state dump (--dump-state) as written there: a string
# keeps its quotes.
field() { sed -En "s/^  \"$1\": (.*[^,]),?\$/\1/p" "$2"; }

# skip WHY: the checks cannot run on this machine. Says why and ends the script with the
# status ctest counts as skipped (SKIP_RETURN_CODE 77).
skip() {
    echo "$*: skipped"
    exit 77
}

# require_tools TOOL...: skipped unless every TOOL is on PATH.
require_tools() {
    local tool
    for tool in "$@"; do
        command -v "$tool" >/dev/null 2>&1 || skip "$tool is not installed (tools/setup.sh test)"
    done
}

# summary PASSED: the script's last line and status, once checks.sh has counted: how many
# checks failed and status 1, or PASSED and status 0.
summary() {
    if [ "$FAILURES" -gt 0 ]; then
        echo "$FAILURES check(s) failed"
        exit 1
    fi
    echo "$1"
    exit 0
}
