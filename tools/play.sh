#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-2.0-or-later
# Sets up, builds (the game and bopasset) and plays BOPPLER. Options are passed to the game
# (see --help).
#
# The game runs from the build tree, as installed games do from theirs: it reads the
# repository's data/ (through the link build/boppler-data), with the player's own folder
# ($XDG_DATA_HOME/boppler, default ~/.local/share/boppler) over it, where the best score is
# kept and where a modded stage or picture is played in place of the repository's. Nothing
# is copied: the player's folder stays as the player left it, and data/ is never written.
set -euo pipefail
here=$(cd "$(dirname "$0")/.." && pwd)
"$here/tools/setup.sh" play
cmake -S "$here" -B "$here/build" -DCMAKE_BUILD_TYPE=Release -DBOPPLER_TESTS=OFF -DBOPPLER_BENCH=OFF >/dev/null
cmake --build "$here/build" --target boppler bopasset -j"$(nproc)" >/dev/null

# Files in the player's folder win over data/. Say so, since a copy an older play.sh left
# there would hide every later change to the repository's files. With --data or
# $BOPPLER_DATA that folder alone is read, and there is nothing to say.
one_folder=${BOPPLER_DATA:-}
for arg in "$@"; do
  case $arg in --data | --data=*) one_folder=yes ;; esac
done
if [ -z "$one_folder" ]; then
  player=$("$here/build/boppler" --where | sed -n 's/^player.s folder[^:]*: //p')
  for f in "$player"/*.bpl; do
    name=$(basename "$f")
    if [ "$name" != hiscore.bpl ] && [ -f "$here/data/$name" ] && ! cmp -s "$f" "$here/data/$name"; then
      echo "play.sh: $f is played in place of data/$name (delete it to play the repository's)" >&2
    fi
  done
fi
exec "$here/build/boppler" "$@"
