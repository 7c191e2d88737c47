#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-2.0-or-later
# Renders the pictures of the documentation from the shipped data: docs/sprites.png (every
# picture on one sheet), docs/stage0.png .. docs/stage8.png (each stage as the game draws
# it, scaled 3x), docs/title1.png .. docs/title10.png (the title with each of the ten
# walls, since the game picks one at random, and the five dots among them), and the browser
# page's icons in web/icons/. It first prints how bright and saturated the
# walls are against the creatures and dots, and stops if the art breaks its own rules.
# Run it after changing assets/ and rebuilding data/:
#
#   build/bopasset build assets data && tools/render-docs.sh
#
# The tool's PNG writer stores pixels uncompressed; when python3 is at hand the files are
# recompressed so that the repository stays small. BOPPLER_BUILD names the build folder.
set -euo pipefail
here=$(cd "$(dirname "$0")/.." && pwd)
build=${BOPPLER_BUILD:-$here/build}
if [ ! -x "$build/bopasset" ] || [ ! -x "$build/boppler" ]; then
    cmake -S "$here" -B "$build" -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
    cmake --build "$build" --target bopasset boppler -j"$(nproc)" >/dev/null
fi
tool=$build/bopasset

"$tool" check "$here/data"
"$tool" measure "$here/data"
mkdir -p "$here/docs"
"$tool" contact-sheet "$here/data" "$here/docs/sprites.png"
for stage in 0 1 2 3 4 5 6 7 8; do
    "$tool" stage-shot "$here/data" "$stage" "$here/docs/stage$stage.png"
done
# The browser page's icons: the favicon, the home-screen icons and the install icons.
for size in 32 180 192 512; do
    "$tool" icon "$here/data/boppler2.bpl" "$size" "$here/web/icons/icon-$size.png"
done
for wall in 1 2 3 4 5 6 7 8 9 10; do  # each dot style shows twice
    "$tool" title-shot "$here/data" "$wall" "$here/docs/title$wall.png" $(((wall - 1) % 5 + 1))
done

if command -v python3 >/dev/null; then
    python3 - "$here"/docs/sprites.png "$here"/docs/stage[0-8].png "$here"/docs/title{1,2,3,4,5,6,7,8,9,10}.png <<'PY'
import struct, sys, zlib
for path in sys.argv[1:]:
    data = open(path, 'rb').read()
    pos, chunks, idat = 8, [], b''
    while pos < len(data):
        n, kind = struct.unpack('>I4s', data[pos:pos + 8])
        body = data[pos + 8:pos + 8 + n]
        pos += 12 + n
        if kind == b'IDAT': idat += body
        else: chunks.append((kind, body))
    def chunk(kind, body):
        return struct.pack('>I', len(body)) + kind + body + struct.pack('>I', zlib.crc32(kind + body))
    out = data[:8] + chunk(*chunks[0]) + chunk(b'IDAT', zlib.compress(zlib.decompress(idat), 9))
    out += b''.join(chunk(k, b) for k, b in chunks[1:])
    open(path, 'wb').write(out)
PY
fi
echo "render-docs: docs/sprites.png, docs/stage0.png .. docs/stage8.png and docs/title1.png .. docs/title10.png written"

# The terminal's picture is a real terminal's: xterm on a virtual display of its own, the
# game started from the title with the space bar and shot a few seconds into stage 1. The
# game plays a scratch copy of data/ with a scratch home, so that nothing of the
# repository's or the user's is written.
if ! command -v xterm >/dev/null || ! command -v Xvfb >/dev/null || ! command -v xdotool >/dev/null ||
    ! command -v import >/dev/null; then
    echo "render-docs: docs/terminal.png left as it is (it needs xterm, Xvfb, xdotool and ImageMagick: tools/setup.sh docs)"
    exit 0
fi
. "$here/tests/lib/xvfb.sh"
scratch=$(mktemp -d)
trap 'kill "${term:-}" "${xvfb:-}" 2>/dev/null; rm -rf "$scratch"' EXIT
start_xvfb 1280x960
cp -r "$here/data" "$scratch/data"
HOME=$scratch XDG_CONFIG_HOME=$scratch/config xterm -fa "DejaVu Sans Mono" -fs 7 -geometry 162x52 -bg black \
    -T boppler-terminal-shot -e "$build/boppler" --terminal --mute --data "$scratch/data" &
term=$!
window=""
for _ in $(seq 100); do
    window=$(xdotool search --name '^boppler-terminal-shot$' 2>/dev/null | head -1) || true
    [ -n "$window" ] && break
    sleep 0.1
done
[ -n "$window" ] || { echo "render-docs: xterm did not open" >&2; exit 1; }
sleep 2
xdotool windowfocus "$window" 2>/dev/null
xdotool key space
sleep 3
import -window "$window" "$here/docs/terminal.png"
echo "render-docs: docs/terminal.png written"
