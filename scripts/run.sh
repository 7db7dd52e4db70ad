#!/usr/bin/env bash
# Installs what is missing, builds, and runs triemu in its window. With no file given it
# plays our own demo program; otherwise the arguments go to triemu as they are.
set -euo pipefail
here=$PWD
cd "$(dirname "$0")/.."
root=$PWD
. scripts/deps.sh
triemu_need_packages $TRIEMU_BUILD_PACKAGES
# a build folder of its own, so that it never changes the test build
cmake -S . -B build-run -G Ninja -DCMAKE_BUILD_TYPE=Release -DTRIEMU_TESTS=OFF -DTRIEMU_LIBRETRO=OFF >/dev/null
# only the program, its window module and the demo: no tests, benchmarks or test programs
cmake --build build-run --target triemu triemu_demos
[ $# -eq 0 ] && set -- "$root/build-run/demos/demo.pce"
# a file named on the command line is found from where the command was given
cd "$here"
exec "$root/build-run/triemu" "$@"
