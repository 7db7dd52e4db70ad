#!/usr/bin/env bash
# CPU time of a paused window: each image plays in a window at 1x on an Xvfb of its own, with
# sound on SDL's dummy device; after a warm-up the process's own CPU time (all its threads,
# user and system, from /proc) is taken over the measured seconds while it plays, then again
# after Space has paused it. Both are given as a share of one core, median of the rounds.
#
#   bash bench/paused_cpu.sh [--seconds N] [--rounds R] [--program TRIEMU] [IMAGE...]
#        (defaults: 20 s, 3 rounds, build/triemu, build/demos/demo.pce)
set -euo pipefail
seconds=20 rounds=3 program=build/triemu images=()
while [ $# -gt 0 ]; do
    case $1 in
    --seconds) seconds=$2; shift 2 ;;
    --rounds) rounds=$2; shift 2 ;;
    --program) program=$2; shift 2 ;;
    *) images+=("$(realpath "$1")"); shift ;;
    esac
done
[ ${#images[@]} -gt 0 ] || images=("$(realpath build/demos/demo.pce)")
program=$(realpath "$program")
for tool in Xvfb xdotool; do
    command -v $tool >/dev/null || { echo "paused_cpu: needs $tool" >&2; exit 2; }
done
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
share() { awk -v d="$1" -v t="$tick" -v s="$seconds" 'BEGIN {printf "%.2f\n", 100 * d / t / s}'; }

# $1 image: prints "playing paused", each in per cent of a core
measure() {
    xvfb_start 1280x1024 || { echo "paused_cpu: Xvfb did not start" >&2; exit 2; }
    local x=$xvfb_pid display=$xvfb_display
    cp "$1" "$work/"
    (cd "$work" && DISPLAY=$display SDL_AUDIODRIVER=dummy QT_QPA_PLATFORM=xcb \
        exec "$program" "$(basename "$1")" >/dev/null 2>&1) &
    local app=$!
    pids+=($app)
    sleep 3  # the window is up and playing
    local wid a b c d
    wid=$(DISPLAY=$display xdotool search --pid $app --name '^PC-Engine Emulator$' | head -1)
    a=$(cpu_ticks $app)
    sleep "$seconds"
    b=$(cpu_ticks $app)
    DISPLAY=$display xdotool windowfocus --sync "$wid" key space
    sleep 1
    c=$(cpu_ticks $app)
    sleep "$seconds"
    d=$(cpu_ticks $app)
    kill $app $x 2>/dev/null || true
    wait $app $x 2>/dev/null || true
    echo "$(share $((b - a))) $(share $((d - c)))"
}

for ((r = 0; r < rounds; r++)); do
    for i in "${!images[@]}"; do
        echo "$i $(measure "${images[$i]}")" >>"$work/results"
    done
done

echo "paused_cpu: $(basename "$program"), ${seconds} s each after a 3 s warm-up, median of $rounds rounds (range), % of one core"
median() { sort -n | awk '{v[NR] = $1} END {printf "%5.2f%% (%.2f-%.2f)", v[int((NR + 1) / 2)], v[1], v[NR]}'; }
for i in "${!images[@]}"; do
    playing=$(awk -v i="$i" '$1 == i {print $2}' "$work/results" | median)
    paused=$(awk -v i="$i" '$1 == i {print $3}' "$work/results" | median)
    printf "  %-20s playing %s   paused %s\n" "$(basename "${images[$i]}")" "$playing" "$paused"
done
