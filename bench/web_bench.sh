#!/usr/bin/env bash
# The web page's speed beside the libretro core's, on one CPU in the same run: headless
# Chromium (default flags, all its processes on that CPU) runs the page's benchmark
# (?rom=...&frames=N&warmup=300: N frames at once after 300 untimed ones; each frame's
# picture made and copied out of the core, its sound mixed and copied, neither drawn nor
# played), timed once Chromium's start-up work is done; ../shared/bench/core_bench.c runs
# build/triemu_libretro.so on the same programs (300 untimed frames, then each picture and
# sound copied as a frontend would). Both sides are timed by the wall clock (core_bench's
# second figure), as the page can only be. Needs the web build (bash scripts/web.sh) and
# the test build.
#   bash bench/web_bench.sh [--cpu N] [--frames N] [--rounds R] [programs...]
set -euo pipefail
cd "$(dirname "$0")/.."
cpu=3 frames=5000 rounds=3
progs=()
while [ $# -gt 0 ]; do
    case "$1" in
    --cpu) cpu=$2; shift ;;
    --frames) frames=$2; shift ;;
    --rounds) rounds=$2; shift ;;
    *) progs+=("$1") ;;
    esac
    shift
done
[ ${#progs[@]} -gt 0 ] || progs=(../shared/bench/roms/bench.pce ../shared/bench/roms/bench.nes ../shared/bench/roms/bench.gb)
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
cc -O2 -o "$work/core_bench" ../shared/bench/core_bench.c -ldl -I/usr/include/libretro-common
echo "CPU $cpu, load average $(cut -d' ' -f1-3 /proc/loadavg) at the start"
for r in $(seq "$rounds"); do
    for p in "${progs[@]}"; do
        core=$(taskset -c "$cpu" "$work/core_bench" build/triemu_libretro.so "$p" "$frames" | cut -d' ' -f2)
        page=$(taskset -c "$cpu" python3 tests/web/web_test.py --bench --frames "$frames" --web build-web \
               --triemu build/triemu "$p" | sed -n 's/.*: \([0-9]*\) fps.*/\1/p')
        echo "round $r $(basename "$p"): page $page fps, libretro core $core fps, ratio $(python3 -c "print(f'{$page/$core:.2f}')")"
    done
done
echo "load average $(cut -d' ' -f1-3 /proc/loadavg) at the end"
