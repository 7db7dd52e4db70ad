#!/usr/bin/env bash
# Installs what is missing, builds, and runs triemu in its window. With no file given it
# plays our own demo program; otherwise the arguments go to triemu as they are.
set -euo pipefail
cd "$(dirname "$0")/.."
. scripts/deps.sh
triemu_need_packages $TRIEMU_BUILD_PACKAGES
cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=Release -DTRIEMU_TESTS=OFF >/dev/null
cmake --build build
[ $# -eq 0 ] && set -- build/demos/demo.pce
exec build/triemu "$@"
