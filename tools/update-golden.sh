#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-2.0-or-later
# Regenerates the expected files of every golden replay (tests/golden/*.keys) after a
# deliberate change of behaviour: the state dumps, tone logs and screenshot digests, and
# the lines each script ends in (its replay's rules version, data files, checkpoints and
# result, which --verify checks). The replays run exactly as the test runs them; each
# scenario's "# expect" claims are still checked, so a replay that no longer shows what it
# is for fails here too. A change of play fails until the rules version is raised
# (kRulesVersion in src/game/game.h): tests/golden/rules.txt holds what every replay played
# under each version, and only gains lines.
#
#   tools/update-golden.sh            (BOPPLER_BUILD picks the build folder; default
#                                      build-test/, the one tools/test.sh builds)
#
# Review the diff before committing: every changed line is a change players will see.
set -euo pipefail
here=$(cd "$(dirname "$0")/.." && pwd)
build=${BOPPLER_BUILD:-$here/build-test}

# The replays run in the test program: a folder set up without the tests (tools/play.sh
# sets up build/ so) is given them.
if [ ! -f "$build/CMakeCache.txt" ]; then
    cmake -S "$here" -B "$build" -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
elif grep -q '^BOPPLER_TESTS:BOOL=OFF$' "$build/CMakeCache.txt"; then
    cmake -S "$here" -B "$build" -DBOPPLER_TESTS=ON >/dev/null
fi
cmake --build "$build" -j"$(nproc)" --target boppler boppler_tests

BOPPLER_UPDATE_GOLDEN=1 "$build/boppler_tests" --gtest_filter='Golden/GoldenReplay.*'

if git -C "$here" rev-parse --is-inside-work-tree >/dev/null 2>&1; then
    git -C "$here" status --short -- tests/golden
    git -C "$here" diff --stat -- tests/golden
fi
echo "Expected files written in tests/golden/. Review the diff (git diff tests/golden) before committing."
