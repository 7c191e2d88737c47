#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-2.0-or-later
# Sets up, builds and runs every test of BOPPLER (warnings are errors here), then the same
# suite again built with AddressSanitizer and UndefinedBehaviorSanitizer, then builds the
# fuzz targets with clang and gives each a short run over its seed corpus.
#
# Any sanitizer report fails the run. The sanitized pass leaves out the script_* tests,
# which drive the real window and terminal under Xvfb and tmux and are run above.
# Last, the game and its tools are built as tools/play.sh and the packages build them
# (Release: the optimiser finds warnings of its own), and every target once more with clang
# (the fuzz targets and the browser build use it, and it takes C++20 a little differently),
# both with warnings as errors.
# BOPPLER_QUICK=1 stops after the first pass.
set -euo pipefail
here=$(cd "$(dirname "$0")/.." && pwd)
"$here/tools/setup.sh" test
jobs=$(nproc)

# The tests never see the real home folder: a game run that forgets --data finds its
# player's folder, pictures folder and desktop settings in a scratch home instead.
scratch_home=$(mktemp -d "${TMPDIR:-/tmp}/boppler-test-home-XXXXXX")
trap 'rm -rf "$scratch_home"' EXIT
test_env=(env -u XDG_DATA_HOME -u XDG_CONFIG_HOME -u XDG_PICTURES_DIR -u BOPPLER_DATA HOME="$scratch_home")

build=${BOPPLER_BUILD:-$here/build-test}
cmake -S "$here" -B "$build" -DCMAKE_BUILD_TYPE=RelWithDebInfo -DBOPPLER_WERROR=ON >/dev/null
cmake --build "$build" -j"$jobs"
"${test_env[@]}" ctest --test-dir "$build" --output-on-failure -j"$jobs"
[ "${BOPPLER_QUICK:-0}" = 1 ] && exit 0

echo "== the tests again, under AddressSanitizer and UndefinedBehaviorSanitizer"
san=${BOPPLER_SAN_BUILD:-$here/build-test-san}
# gcc's "undefined" leaves out float-to-integer overflow; it is what a data file's numbers
# would hit, so it is asked for by name.
cmake -S "$here" -B "$san" -DCMAKE_BUILD_TYPE=RelWithDebInfo -DBOPPLER_WERROR=ON -DBOPPLER_SANITIZE=ON \
  -DBOPPLER_BENCH=OFF -DCMAKE_CXX_FLAGS="-fsanitize=float-cast-overflow" >/dev/null
cmake --build "$san" -j"$jobs"
ASAN_OPTIONS=halt_on_error=1:detect_leaks=1:abort_on_error=1 \
UBSAN_OPTIONS=halt_on_error=1:print_stacktrace=1 \
  "${test_env[@]}" ctest --test-dir "$san" --output-on-failure -j"$jobs" -E '^script_'

echo "== the fuzz targets, briefly"
BOPPLER_FUZZ_BUILD=${BOPPLER_FUZZ_BUILD:-$here/build-test-fuzz} "$here/tools/fuzz.sh" --smoke

echo "== the game and its tools as play.sh builds them (Release), warnings as errors"
release=${BOPPLER_RELEASE_BUILD:-$here/build-test-release}
cmake -S "$here" -B "$release" -DCMAKE_BUILD_TYPE=Release -DBOPPLER_WERROR=ON -DBOPPLER_TESTS=OFF \
  -DBOPPLER_BENCH=OFF >/dev/null
cmake --build "$release" -j"$jobs"

echo "== every target with clang, warnings as errors (built, not run)"
clang_build=${BOPPLER_CLANG_BUILD:-$here/build-test-clang}
CXX=clang++ cmake -S "$here" -B "$clang_build" -DCMAKE_BUILD_TYPE=Debug -DBOPPLER_WERROR=ON >/dev/null
cmake --build "$clang_build" -j"$jobs"
