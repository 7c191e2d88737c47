#!/usr/bin/env bash
# Sets up, builds and plays BOPPLER. Options are passed to the game (see --help).
#
# The game runs in a writable copy of data/ kept in ~/.local/share/boppler, so playing
# never changes the repository, and the best score there survives rebuilds: the copy's
# high score file is never overwritten.
set -euo pipefail
here=$(cd "$(dirname "$0")/.." && pwd)
"$here/tools/setup.sh" play
cmake -S "$here" -B "$here/build" -DCMAKE_BUILD_TYPE=Release -DBOPPLER_TESTS=OFF -DBOPPLER_BENCH=OFF >/dev/null
cmake --build "$here/build" --target boppler -j"$(nproc)" >/dev/null

play_data=${BOPPLER_DATA:-${XDG_DATA_HOME:-$HOME/.local/share}/boppler}
mkdir -p "$play_data"
for f in "$here"/data/*.bpl; do
  name=$(basename "$f")
  if [ "$name" = hiscore.bpl ]; then
    [ -e "$play_data/$name" ] || cp "$f" "$play_data/$name"
  else
    cp "$f" "$play_data/$name"
  fi
done
exec "$here/build/boppler" --data "$play_data" "$@"
