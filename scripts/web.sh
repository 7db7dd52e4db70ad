#!/usr/bin/env bash
# Installs what is missing (Debian's emscripten), then builds the web page into build-web/:
# index.html, its two scripts, triemu.js and triemu.wasm. Any static server serves it:
#   python3 -m http.server -d build-web 8000    # then http://localhost:8000/
set -euo pipefail
cd "$(dirname "$0")/.."
. scripts/deps.sh
triemu_need_packages $TRIEMU_WEB_PACKAGES
# emscripten's optimiser finds Debian's acorn here, with no download
export NODE_PATH=/usr/share/nodejs
emcmake cmake -S . -B build-web -G Ninja -DCMAKE_BUILD_TYPE=Release >/dev/null
cmake --build build-web
