#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-2.0-or-later
# A large soak: N random whole games (default 10000) on the shipped data, split over all
# cores, each share in its own data folder, with the checks of tests/soak_test.cpp.
#
#   tools/soak.sh [N] [FIRST_SEED]     BOPPLER_SOAK_SANITIZE=1 builds with ASan and UBSan
#
# A failing game names its seed and leaves its keys as a recording for boppler --replay.
set -euo pipefail
here=$(cd "$(dirname "$0")/.." && pwd)
games=${1:-10000}
seed=${2:-1}
jobs=$(nproc)
sanitize=${BOPPLER_SOAK_SANITIZE:-0}
flags=(-DCMAKE_BUILD_TYPE=RelWithDebInfo -DBOPPLER_DESKTOP=OFF -DBOPPLER_BENCH=OFF)
suffix=
if [ "$sanitize" = 1 ]; then
  flags+=(-DBOPPLER_SANITIZE=ON -DCMAKE_CXX_FLAGS=-fsanitize=float-cast-overflow)
  suffix=-san
fi
build=${BOPPLER_SOAK_BUILD:-$here/build-soak$suffix}
cmake -S "$here" -B "$build" "${flags[@]}" >/dev/null
cmake --build "$build" -j"$jobs" --target boppler_tests >/dev/null
export ASAN_OPTIONS=halt_on_error=1 UBSAN_OPTIONS=halt_on_error=1:print_stacktrace=1

if [ "$games" -lt "$jobs" ]; then jobs=$games; fi
share=$(( (games + jobs - 1) / jobs ))
logs=$(mktemp -d)
trap 'rm -rf "$logs"' EXIT
pids=()
start=$(date +%s)
for ((j = 0; j < jobs; ++j)); do
  n=$(( games - j * share < share ? games - j * share : share ))
  if [ "$n" -le 0 ]; then break; fi
  BOPPLER_SOAK_GAMES=$n BOPPLER_SOAK_SEED=$(( seed + j * share )) \
    "$build/boppler_tests" --gtest_filter='Soak.*' >"$logs/$j.log" 2>&1 &
  pids+=($!)
done
status=0
for j in "${!pids[@]}"; do
  wait "${pids[$j]}" || { status=1; echo "share $j failed:"; grep -A6 -E "Failure|ERROR|runtime error" "$logs/$j.log" | head -30; }
done
# Sum the shares' "soak:" lines.
cat "$logs"/*.log | grep '^soak:' | awk -v secs=$(( $(date +%s) - start )) '
  { g += $2; f += $4; v += $6; q += $9; l += $11; c += $15; o += $18; w += $22;
    if ($26 + 0 > bs) bs = $26 + 0; sc = $29 + 0; if (sc > best) best = sc }
  END { printf "soak: %d games, %d frames, %d virtual seconds (%d quit, %d at the limit), %d stages cleared, %d game-over saves, %d high score writes; best stage %d, best score %d; %d s\n", g, f, v, q, l, c, o, w, bs, best, secs }'
exit $status
