#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-2.0-or-later
# Builds the libFuzzer targets with clang, AddressSanitizer and UndefinedBehaviorSanitizer
# in build-fuzz, and runs each one for MINUTES (default 10), all side by side. Crashes and
# their inputs land in build-fuzz/findings/<target>/; the corpus grows in
# build-fuzz/corpus/<target>/, seeded from tests/fuzz/corpus/<target>/.
#
#   tools/fuzz.sh [MINUTES [TARGET...]]   build and fuzz (every target, or the ones named)
#   tools/fuzz.sh --smoke                 build, then every target over its seed corpus and
#                                         1000 more inputs (CI)
set -euo pipefail
here=$(cd "$(dirname "$0")/.." && pwd)
build=${BOPPLER_FUZZ_BUILD:-$here/build-fuzz}
mode=${1:-10}
if [ "$mode" != --smoke ] && ! [[ "$mode" =~ ^[1-9][0-9]*$ ]]; then
  echo "usage: tools/fuzz.sh [MINUTES [TARGET...]] | --smoke   (MINUTES a whole number from 1)" >&2
  exit 2
fi

CXX=${FUZZ_CXX:-clang++} cmake -S "$here" -B "$build" -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -DBOPPLER_FUZZ=ON -DBOPPLER_SANITIZE=ON -DBOPPLER_DESKTOP=OFF -DBOPPLER_TESTS=OFF -DBOPPLER_BENCH=OFF \
  -DBOPPLER_WERROR=ON \
  -DCMAKE_CXX_FLAGS="-fsanitize=fuzzer-no-link,float-cast-overflow" >/dev/null
targets=()
for src in "$here"/tests/fuzz/*.cpp; do targets+=("$(basename "$src" .cpp)"); done
cmake --build "$build" -j"$(nproc)" --target "${targets[@]/#/fuzz_}"
if [ $# -gt 1 ]; then targets=("${@:2}"); fi

# The targets write their inputs as files and the game fsyncs what it saves: on a memory
# file system that costs nothing.
if [ -z "${TMPDIR:-}" ] && [ -d /dev/shm ] && [ -w /dev/shm ]; then export TMPDIR=/dev/shm; fi
export ASAN_OPTIONS=halt_on_error=1:detect_leaks=1
export UBSAN_OPTIONS=halt_on_error=1:print_stacktrace=1

if [ "$mode" = --smoke ]; then
  for t in "${targets[@]}"; do
    echo "fuzz_$t: seed corpus, then 1000 runs"
    # New inputs go to the first folder named: a scratch one, never the seeds.
    rm -rf "$build/smoke/$t" && mkdir -p "$build/smoke/$t"
    "$build/fuzz_$t" -runs=1000 -seed=1 -artifact_prefix="$build/smoke/$t/crash-" \
      "$build/smoke/$t" "$here/tests/fuzz/corpus/$t" 2>"$build/fuzz_$t.log" ||
      { tail -40 "$build/fuzz_$t.log"; exit 1; }
  done
  exit 0
fi

seconds=$((mode * 60))
pids=()
for t in "${targets[@]}"; do
  mkdir -p "$build/corpus/$t" "$build/findings/$t"
  ( cd "$build/findings/$t" &&
    exec "$build/fuzz_$t" -max_total_time="$seconds" -timeout=10 -rss_limit_mb=2048 -print_final_stats=1 \
      -artifact_prefix="$build/findings/$t/" "$build/corpus/$t" "$here/tests/fuzz/corpus/$t" \
      >"$build/fuzz_$t.log" 2>&1 ) &
  pids+=($!)
done
status=0
for i in "${!targets[@]}"; do
  wait "${pids[$i]}" || status=1
  t=${targets[$i]}
  runs=$(grep -o 'stat::number_of_executed_units: *[0-9]*' "$build/fuzz_$t.log" | grep -o '[0-9]*$' || echo "?")
  found=$(find "$build/findings/$t" -type f | wc -l)
  echo "fuzz_$t: $runs runs, $found findings"
done
exit $status
