#!/usr/bin/env bash
# Installs what is missing, builds, and runs every test. Window tests run under an Xvfb
# started here when there is no display. With CI=true (or --sanitize) the suite runs a
# second time in a build with AddressSanitizer and UndefinedBehaviorSanitizer, and the
# libFuzzer harnesses run briefly (scripts/fuzz.sh).
set -euo pipefail
cd "$(dirname "$0")/.."
. scripts/deps.sh
triemu_need_packages $TRIEMU_BUILD_PACKAGES $TRIEMU_TEST_PACKAGES $TRIEMU_PACKAGE_PACKAGES
sanitize=0
[ "${CI:-}" = "true" ] && sanitize=1
[ "${1:-}" = "--sanitize" ] && sanitize=1
jobs=$(nproc)

xvfb_pid=""
cleanup() { [ -n "$xvfb_pid" ] && kill "$xvfb_pid" 2>/dev/null || true; }
trap cleanup EXIT
if [ -z "${DISPLAY:-}" ]; then
    for n in $(seq 90 120); do
        [ -e /tmp/.X11-unix/X$n ] || [ -e /tmp/.X$n-lock ] || break
    done
    # -noreset: the server would reset each time its last client leaves, and refuse a test
    # that connects meanwhile
    Xvfb ":$n" -screen 0 1280x1024x24 -nolisten tcp -noreset >/dev/null 2>&1 &
    xvfb_pid=$!
    export DISPLAY=":$n"
    for _ in $(seq 50); do [ -e "/tmp/.X11-unix/X$n" ] && break; sleep 0.1; done
fi
export SDL_AUDIODRIVER="${SDL_AUDIODRIVER:-dummy}"

cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DTRIEMU_TESTS=ON >/dev/null
cmake --build build
# the Debian packages, checked by lintian here and unpacked by the debian_packages test
bash scripts/package.sh
(cd build && ctest --output-on-failure -j"$jobs")

if [ "$sanitize" = 1 ]; then
    echo "== again with AddressSanitizer and UndefinedBehaviorSanitizer"
    cmake -S . -B build-asan -G Ninja -DCMAKE_BUILD_TYPE=Debug -DTRIEMU_SANITIZE=ON -DTRIEMU_QT=OFF -DTRIEMU_TESTS=ON >/dev/null
    cmake --build build-asan
    (cd build-asan && ASAN_OPTIONS=detect_leaks=1 UBSAN_OPTIONS=print_stacktrace=1 ctest --output-on-failure -j"$jobs")
    echo "== the fuzzers over their seeds (faults fixed before), then a few seconds each"
    bash scripts/fuzz.sh --seconds 6
fi
