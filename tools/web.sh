#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-2.0-or-later
# Sets up (emscripten, from Debian), builds BOPPLER's browser page and serves it on this
# machine only, printing the address to open: compressed files sent as they are, and
# cached by the build's hash (tools/webserve.py).
# Usage: tools/web.sh [PORT]   (default 8080; BOPPLER_WEB_BUILD picks the build folder)
set -euo pipefail
here=$(cd "$(dirname "$0")/.." && pwd)
port=${1:-8080}
build=${BOPPLER_WEB_BUILD:-$here/build-web}
"$here/tools/setup.sh" web
# Debian's emscripten finds its JavaScript modules (acorn) here, and works offline.
export NODE_PATH=${NODE_PATH:-/usr/share/nodejs}

emcmake cmake -S "$here" -B "$build" -DBOPPLER_WEB=ON -DCMAKE_BUILD_TYPE=Release >/dev/null
cmake --build "$build" -j"$(nproc)"

echo
echo "BOPPLER is served at http://127.0.0.1:$port/ (Ctrl+C stops it)"
exec python3 "$here/tools/webserve.py" "$build/web" "$port"
