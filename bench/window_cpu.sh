#!/usr/bin/env bash
# CPU time of the window: each program plays IMAGE in a window at 1x, at 3x and full screen,
# each run on an Xvfb of its own (1920x1080), with sound on SDL's dummy device and rewind off
# (--no-rewind; --rewind leaves it on, as the window has it by default). After a
# warm-up, the process's own CPU time (all its threads, user and system, from /proc) over the
# measured seconds is given as a share of one core. Programs are run in turn, round after
# round, and the median of the rounds is printed: compare programs only within one run, as the
# machine's speed drifts.
#
#   bash bench/window_cpu.sh [--seconds N] [--rounds R] [--image FILE] [--rewind] [TRIEMU...]
#        (defaults: 20 s, 3 rounds, build/demos/demo.pce, build/triemu)
set -euo pipefail
seconds=20 rounds=3 image=build/demos/demo.pce rewind=--no-rewind programs=()
while [ $# -gt 0 ]; do
    case $1 in
    --seconds) seconds=$2; shift 2 ;;
    --rounds) rounds=$2; shift 2 ;;
    --image) image=$2; shift 2 ;;
    --rewind) rewind=; shift ;;
    *) programs+=("$(realpath "$1")"); shift ;;
    esac
done
[ ${#programs[@]} -gt 0 ] || programs=("$(realpath build/triemu)")
image=$(realpath "$image")
command -v Xvfb >/dev/null || { echo "window_cpu: needs Xvfb" >&2; exit 2; }
modes=("--scale 1" "--scale 3" "--fullscreen")
work=$(mktemp -d)
pids=()
cleanup() {
    for p in "${pids[@]}"; do kill "$p" 2>/dev/null || true; done
    rm -rf "$work"
}
trap cleanup EXIT
. "$(dirname "${BASH_SOURCE[0]}")/../scripts/xvfb.sh"
tick=$(getconf CLK_TCK)

cpu_ticks() { awk '{print $14 + $15}' "/proc/$1/stat"; }

# $1 program, $2 mode: prints the share of a core in per cent
measure() {
    xvfb_start 1920x1080 || { echo "window_cpu: Xvfb did not start" >&2; exit 2; }
    local x=$xvfb_pid
    # shellcheck disable=SC2086  # the mode is an option and its value, rewind one word or none
    (cd "$work" && DISPLAY=$xvfb_display SDL_AUDIODRIVER=dummy QT_QPA_PLATFORM=xcb \
        exec "$1" $2 $rewind "$image" >/dev/null 2>&1) &
    local app=$!
    pids+=($app)
    sleep 3  # the window is up and the picture is at its size
    local a b
    a=$(cpu_ticks $app)
    sleep "$seconds"
    b=$(cpu_ticks $app)
    kill $app $x 2>/dev/null || true
    wait $app $x 2>/dev/null || true
    awk -v d=$((b - a)) -v t="$tick" -v s="$seconds" 'BEGIN {printf "%.1f\n", 100 * d / t / s}'
}

for ((r = 0; r < rounds; r++)); do
    for m in "${modes[@]}"; do
        for i in "${!programs[@]}"; do
            echo "$i|$m|$(measure "${programs[$i]}" "$m")" >>"$work/results"
        done
    done
done

echo "window_cpu: $(basename "$image"), rewind $([ -n "$rewind" ] && echo off || echo on), ${seconds} s after a 3 s warm-up, median of $rounds rounds (range), % of one core"
for i in "${!programs[@]}"; do
    echo "${programs[$i]}"
    for m in "${modes[@]}"; do
        grep -F "$i|$m|" "$work/results" | cut -d'|' -f3 | sort -n |
            awk -v m="$m" '{v[NR] = $1} END {printf "  %-13s %5.1f%% (%.1f-%.1f)\n", m, v[int((NR + 1) / 2)], v[1], v[NR]}'
    done
done
