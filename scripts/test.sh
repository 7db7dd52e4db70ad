#!/usr/bin/env bash
# Installs what is missing, builds, and runs every test. Each test runs with a home and XDG
# folders of its own in the build folder, and the window tests on X servers of their own
# (Xvfb), so nothing touches your files or desktop. With CI=true (or --sanitize) the suite
# runs a second time in a build with AddressSanitizer and UndefinedBehaviorSanitizer, each
# test program whole with its tests in a shuffled order; the libFuzzer harnesses run briefly
# (scripts/fuzz.sh); and the tests that run whole programs run once more in a GCC build at
# -Og, which makes no sibling calls.
set -euo pipefail
cd "$(dirname "$0")/.."
. scripts/deps.sh
triemu_need_packages $TRIEMU_BUILD_PACKAGES $TRIEMU_TEST_PACKAGES $TRIEMU_PACKAGE_PACKAGES $TRIEMU_WEB_PACKAGES
sanitize=0
[ "${CI:-}" = "true" ] && sanitize=1
[ "${1:-}" = "--sanitize" ] && sanitize=1
jobs=$(nproc)
export SDL_AUDIODRIVER="${SDL_AUDIODRIVER:-dummy}"

cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DTRIEMU_TESTS=ON >/dev/null
cmake --build build
# the Debian packages, checked by lintian here and unpacked by the debian_packages test
bash scripts/package.sh
# the web page, which the web_page test runs in Chromium
bash scripts/web.sh
(cd build && ctest --output-on-failure -j"$jobs")

if [ "$sanitize" = 1 ]; then
    # GTEST_RANDOM_SEED=N repeats an order
    seed=${GTEST_RANDOM_SEED:-$(( $(date +%s) % 99999 + 1 ))}
    echo "== again with AddressSanitizer and UndefinedBehaviorSanitizer, the tests shuffled (GTEST_RANDOM_SEED=$seed)"
    cmake -S . -B build-asan -G Ninja -DCMAKE_BUILD_TYPE=Debug -DTRIEMU_SANITIZE=ON -DTRIEMU_QT=OFF -DTRIEMU_TESTS=ON \
        -DTRIEMU_TEST_SHUFFLE=ON >/dev/null
    cmake --build build-asan
    (cd build-asan && GTEST_RANDOM_SEED=$seed ASAN_OPTIONS=detect_leaks=1 UBSAN_OPTIONS=print_stacktrace=1 \
        ctest --output-on-failure -j"$jobs")
    echo "== the fuzzers over their seeds (faults fixed before), then a few seconds each"
    bash scripts/fuzz.sh --seconds 6
    echo "== the programs, ours and the shared ones, in a GCC build at -Og"
    cmake -S . -B build-og -G Ninja -DCMAKE_BUILD_TYPE=Debug -DCMAKE_CXX_FLAGS_DEBUG="-Og -g" \
        -DCMAKE_CXX_COMPILER=g++ -DTRIEMU_QT=OFF -DTRIEMU_TESTS=ON >/dev/null
    cmake --build build-og --target frame_hash_test nes_programs_test gb_programs_test \
        pce_cpu_programs_test pce_video_programs_test pce_psg_programs_test
    (cd build-og && ctest --output-on-failure -j"$jobs" -L programs)
fi
