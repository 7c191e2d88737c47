#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-2.0-or-later
# Sets up (emscripten, from Debian), builds BOPPLER's browser page and serves it on this
# machine only, printing the address to open.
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

cd "$build/web"
echo
echo "BOPPLER is served at http://127.0.0.1:$port/ (Ctrl+C stops it)"
# WebAssembly compiles while it downloads only when served as application/wasm, which
# Python's own table has known since 3.10; older ones are told.
if python3 -c 'import mimetypes, sys; sys.exit(mimetypes.guess_type("a.wasm")[0] != "application/wasm")'; then
    exec python3 -m http.server --bind 127.0.0.1 "$port"
fi
exec python3 -c '
import http.server, sys
http.server.SimpleHTTPRequestHandler.extensions_map[".wasm"] = "application/wasm"
http.server.test(HandlerClass=http.server.SimpleHTTPRequestHandler, bind="127.0.0.1", port=int(sys.argv[1]))
' "$port"
