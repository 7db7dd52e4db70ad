#!/usr/bin/env bash
# Frames per second of the triemu libretro core in RetroArch, side by side with Debian's
# cores for the same machine on the same programs: mednafen_pce_fast, nestopia, gambatte
# (packages libretro-beetle-pce-fast, libretro-nestopia, libretro-gambatte). RetroArch runs
# unthrottled (null audio, video and input drivers, no vsync, no audio sync), so the figures
# are the cores' own speed plus the frontend's work per frame. Each figure is the best of
# three runs of (N - 1) frames: the time of an N-frame run less that of a 1-frame run.
#
#   bash bench/libretro_bench.sh [core.so [frames [roms folder [cpu]]]]
#
# Defaults: build/triemu_libretro.so, 6000 frames, ../shared/bench/roms, CPU 3 (taskset).
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
core=${1:-$root/build/triemu_libretro.so}
frames=${2:-6000}
roms=${3:-$root/../shared/bench/roms}
cpu=${4:-3}
cores=/usr/lib/x86_64-linux-gnu/libretro
command -v retroarch >/dev/null || { echo "retroarch is not installed (apt-get install retroarch)"; exit 1; }
[ -f "$core" ] || { echo "no core at $core (build it: cmake --build build)"; exit 1; }
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT
cat > "$tmp/retroarch.cfg" <<CFG
audio_driver = "null"
audio_sync = "false"
video_driver = "null"
video_vsync = "false"
input_driver = "null"
input_joypad_driver = "null"
menu_driver = "rgui"
config_save_on_exit = "false"
rewind_enable = "false"
pause_nonactive = "false"
savefile_directory = "$tmp/saves"
savestate_directory = "$tmp/states"
system_directory = "$tmp/system"
CFG

# Seconds for one RetroArch run of `frames` frames of `image` with `so`.
run_once() {
    local so=$1 image=$2 n=$3 t0 t1
    t0=$(date +%s%N)
    HOME=$tmp XDG_CONFIG_HOME=$tmp taskset -c "$cpu" retroarch --config="$tmp/retroarch.cfg" -L "$so" "$image" \
        --max-frames="$n" --verbose > "$tmp/log.txt" 2>&1 || true
    t1=$(date +%s%N)
    if grep -q "Fatal error" "$tmp/log.txt" || ! grep -q "Content ran for" "$tmp/log.txt"; then
        echo "retroarch failed with $so on $image:" >&2
        tail -5 "$tmp/log.txt" >&2
        return 1
    fi
    echo $((t1 - t0))
}

# Frames per second: the best of three, start-up time taken out.
fps() {
    local so=$1 image=$2 best=0 i full one
    for i in 1 2 3; do
        one=$(run_once "$so" "$image" 1) || return 1
        full=$(run_once "$so" "$image" "$frames") || return 1
        best=$(awk -v b="$best" -v f="$full" -v o="$one" -v n="$frames" \
            'BEGIN { d = f - o; r = d > 0 ? (n - 1) * 1e9 / d : 0; print (r > b ? r : b) }')
    done
    printf '%.0f' "$best"
}

printf '%-10s %12s   %-18s %12s   %s\n' program "triemu fps" "other core" "its fps" "triemu / other"
for pair in bench.pce:mednafen_pce_fast bench.nes:nestopia bench.gb:gambatte; do
    image=$roms/${pair%%:*}
    other=${pair##*:}
    [ -f "$image" ] || { echo "missing $image"; continue; }
    ours=$(fps "$core" "$image")
    if [ -f "$cores/${other}_libretro.so" ]; then
        theirs=$(fps "$cores/${other}_libretro.so" "$image")
        ratio=$(awk -v a="$ours" -v b="$theirs" 'BEGIN { printf "%.2f", (b > 0 ? a / b : 0) }')
    else
        theirs="(not installed)"
        ratio=-
    fi
    printf '%-10s %12s   %-18s %12s   %s\n' "${pair%%:*}" "$ours" "$other" "$theirs" "$ratio"
done
