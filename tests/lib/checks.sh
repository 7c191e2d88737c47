# SPDX-License-Identifier: GPL-2.0-or-later
# Sourced by the test scripts: each check ends in pass or fail, which print it; FAILURES
# counts the failed ones for the script's own summary and exit status.
FAILURES=0
fail() {
    echo "FAIL: $*"
    FAILURES=$((FAILURES + 1))
}
pass() { echo "ok: $*"; }
