#!/usr/bin/env bash
# Frames per second of the triemu libretro core in RetroArch, side by side with Debian's
# cores for the same machine on the same programs: mednafen_pce_fast, nestopia, gambatte
# (packages libretro-beetle-pce-fast, libretro-nestopia, libretro-gambatte). RetroArch runs
# unthrottled (null audio, video and input drivers, no vsync, no audio sync), so the figures
# are the cores' own speed plus the frontend's work per frame. Each figure is the best of
# three runs of (N - 1) frames: the time of an N-frame run less that of a 1-frame run, by the
# wall clock and by CPU time.
#
#   bash bench/libretro_bench.sh [core.so [frames [roms folder [cpu]]]]
#   RUN_AHEAD=1 bash bench/libretro_bench.sh ...   (RetroArch's run-ahead of 1 frame, one instance)
#
# With the null video and audio drivers RetroArch tells the cores, through
# RETRO_ENVIRONMENT_GET_AUDIO_VIDEO_ENABLE, that it wants neither picture nor sound; ours
# then makes no picture (the others here still make theirs), so these figures flatter it.
# The like-for-like figure is ../shared/bench/core_side_by_side.py's. Run-ahead needs the
# cores' .info files (save states), which are looked up beside the core and in Debian's
# folder.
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
if [ "${RUN_AHEAD:-0}" -gt 0 ]; then
    mkdir -p "$tmp/info"
    for i in /usr/share/libretro/info/*.info "$(dirname "$core")"/*.info; do
        [ -f "$i" ] && ln -sf "$i" "$tmp/info/"
    done
    cat >> "$tmp/retroarch.cfg" <<CFG
libretro_info_path = "$tmp/info"
run_ahead_enabled = "true"
run_ahead_frames = "$RUN_AHEAD"
run_ahead_secondary_instance = "false"
run_ahead_hide_warnings = "true"
CFG
fi

# Nanoseconds of one RetroArch run of `frames` frames of `image` with `so`: the wall clock,
# then the CPU time (user and system) of RetroArch and what it started.
run_once() {
    local so=$1 image=$2 n=$3 t0 t1 used
    # the core's own folder, where RetroArch looks for what it can do
    echo "libretro_directory = \"$(dirname "$so")\"" > "$tmp/core_dir.cfg"
    t0=$(date +%s%N)
    used=$( { TIMEFORMAT='%3U %3S'; time HOME=$tmp XDG_CONFIG_HOME=$tmp taskset -c "$cpu" retroarch \
        --config="$tmp/retroarch.cfg" --appendconfig="$tmp/core_dir.cfg" -L "$so" "$image" --max-frames="$n" \
        --verbose > "$tmp/log.txt" 2>&1 || true; } 2>&1 )
    t1=$(date +%s%N)
    if grep -q "Fatal error" "$tmp/log.txt" || ! grep -q "Content ran for" "$tmp/log.txt"; then
        echo "retroarch failed with $so on $image:" >&2
        tail -5 "$tmp/log.txt" >&2
        return 1
    fi
    echo "$((t1 - t0)) $(awk -v u="${used% *}" -v s="${used#* }" 'BEGIN { printf "%.0f", (u + s) * 1e9 }')"
}

# Frames per second by the wall clock and by CPU time: the best of three of each, start-up
# taken out. On a loaded machine the CPU time figure is the steadier one.
fps() {
    local so=$1 image=$2 wall=0 bycpu=0 i full one
    for i in 1 2 3; do
        one=$(run_once "$so" "$image" 1) || return 1
        full=$(run_once "$so" "$image" "$frames") || return 1
        read -r wall bycpu < <(awk -v w="$wall" -v c="$bycpu" -v f="$full" -v o="$one" -v n="$frames" 'BEGIN {
            split(f, F, " "); split(o, O, " ")
            dw = F[1] - O[1]; dc = F[2] - O[2]
            rw = dw > 0 ? (n - 1) * 1e9 / dw : 0; rc = dc > 0 ? (n - 1) * 1e9 / dc : 0
            print (rw > w ? rw : w), (rc > c ? rc : c) }')
    done
    printf '%.0f %.0f\n' "$wall" "$bycpu"
}

printf '%-10s %19s   %-18s %19s   %s\n' program "triemu fps wall/cpu" "other core" "its fps wall/cpu" "triemu / other (cpu)"
for pair in bench.pce:mednafen_pce_fast bench.nes:nestopia bench.gb:gambatte; do
    image=$roms/${pair%%:*}
    other=${pair##*:}
    [ -f "$image" ] || { echo "missing $image"; continue; }
    read -r ours_w ours_c < <(fps "$core" "$image")
    if [ -f "$cores/${other}_libretro.so" ]; then
        read -r theirs_w theirs_c < <(fps "$cores/${other}_libretro.so" "$image")
        theirs="$theirs_w / $theirs_c"
        ratio=$(awk -v a="$ours_c" -v b="$theirs_c" 'BEGIN { printf "%.2f", (b > 0 ? a / b : 0) }')
    else
        theirs="(not installed)"
        ratio=-
    fi
    printf '%-10s %19s   %-18s %19s   %s\n' "${pair%%:*}" "$ours_w / $ours_c" "$other" "$theirs" "$ratio"
done
