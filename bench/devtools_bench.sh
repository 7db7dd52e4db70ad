#!/usr/bin/env bash
# What the debugging tools cost: headless frames per CPU-second of each program plain, with a
# script that has an on_frame callback, with one on_exec hook (at the reset address, so it
# fires rarely: the price is the instruction-by-instruction loop), and with the trace log
# written to a file (its lines a second), fastest of --rounds, on one pinned CPU.
#   bash bench/devtools_bench.sh [--cpu N] [--frames N] [--rounds R] [TRIEMU] [programs...]
set -euo pipefail
cd "$(dirname "$0")/.."
cpu=3 frames=3000 rounds=3 triemu=build/triemu
progs=()
while [ $# -gt 0 ]; do
    case "$1" in
    --cpu) cpu=$2; shift ;;
    --frames) frames=$2; shift ;;
    --rounds) rounds=$2; shift ;;
    *triemu) triemu=$1 ;;
    *) progs+=("$1") ;;
    esac
    shift
done
[ ${#progs[@]} -gt 0 ] || progs=(../shared/bench/roms/bench.pce ../shared/bench/roms/bench.nes ../shared/bench/roms/bench.gb)
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
echo 'emu.on_frame(function() end)' >"$work/frame.lua"
echo 'local n = 0; emu.on_exec(emu.regs().pc, function() n = n + 1 end)' >"$work/exec.lua"
# CPU seconds of one run
cpu_time() {
    python3 -c 'import os, subprocess, sys
p = subprocess.Popen(sys.argv[1:], stdout=subprocess.DEVNULL)
_, _, ru = os.wait4(p.pid, 0)
print(ru.ru_utime + ru.ru_stime)' taskset -c "$cpu" "$triemu" --headless --no-audio --frames "$frames" "$@"
}
best() {  # fastest of the rounds
    local b=999999 t
    for _ in $(seq "$rounds"); do
        t=$(cpu_time "$@")
        b=$(python3 -c "print(min($b, $t))")
    done
    echo "$b"
}
for p in "${progs[@]}"; do
    plain=$(best "$p")
    frame=$(best --script "$work/frame.lua" "$p")
    exec=$(best --script "$work/exec.lua" "$p")
    # the trace over a tenth of the frames (a line per instruction is a lot of disk)
    trace=$(frames=$((frames / 10)) best --trace "$work/trace.txt" "$p")
    lines=$(wc -l <"$work/trace.txt")
    rm -f "$work/trace.txt"
    python3 - "$p" "$plain" "$frame" "$exec" "$trace" "$lines" "$frames" <<'PY'
import sys
p, plain, frame, ex, trace, lines, frames = sys.argv[1], *map(float, sys.argv[2:8])
fps = lambda t: frames / t
print(f"{p.split('/')[-1]}: plain {fps(plain):.0f} fps; on_frame {fps(frame):.0f} ({plain/frame:.2f} of plain); "
      f"on_exec {fps(ex):.0f} ({plain/ex:.2f}); trace {lines/trace/1e6:.2f} M lines/s")
PY
done
