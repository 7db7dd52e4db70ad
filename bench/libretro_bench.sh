#!/usr/bin/env bash
# Frames per CPU-second of the triemu libretro core in RetroArch 1.14, side by side with
# Debian's cores for the same machine on the same programs: mednafen_pce_fast, nestopia,
# gambatte (packages libretro-beetle-pce-fast, libretro-nestopia, libretro-gambatte;
# installed with apt-get when missing and run as root). RetroArch runs unthrottled (no vsync,
# no audio sync) on one pinned CPU, the two cores in interleaved rounds; each figure is a run
# of N frames less a run of 1 frame (start-up taken out), by RetroArch's CPU time (user and
# system, its threads and children) and by the wall clock, and the ratio is the median of the
# rounds' ratios with its range.
#
#   bash bench/libretro_bench.sh [--player | --run-ahead] [--rounds R] [--demo FILE]
#                                [core.so [frames [roms folder [cpu]]]]
#
# The modes differ in what RetroArch asks of the cores (RETRO_ENVIRONMENT_GET_AUDIO_VIDEO_ENABLE):
#
# - (none) RetroArch's null video, audio and input drivers. RetroArch then tells the cores it
#   wants neither picture nor sound; ours makes neither (its PC-Engine does not even draw),
#   the others make theirs all the same: these figures flatter ours.
# - --player: RetroArch as a player has it: its GL video driver in a window at 1x on an Xvfb
#   of the script's own (Mesa's software renderer, pinned to the same CPU), its ALSA audio
#   driver on ALSA's null device. RetroArch then wants picture and sound of every frame from
#   every core: each core makes its picture in its pixel format and hands over its sound;
#   RetroArch uploads and draws the picture, and resamples and mixes the sound as for a sound
#   card. Both sides do the same work; RetroArch's share of it (the software renderer's
#   drawing among it, which a graphics card would do for a player) is in both figures, the
#   X server's is in neither. With perf there (linux-perf), a last column gives the
#   microseconds of a frame in each core's own code, from the CPU clock's samples.
# - --run-ahead: our core alone, in the --player setting, with RetroArch's run-ahead of one
#   frame (second instance off) against the same without it: RetroArch runs each frame
#   twice, the first out of sight (no picture or sound wanted), and takes and loads a state
#   around them. It prints the CPU time of a frame with run-ahead over that without, per
#   program, and with perf the same of the core's own code. Run-ahead needs the cores' .info files (save states), which are looked up
#   beside the core and in Debian's folder.
#
# Defaults: build/triemu_libretro.so, 3000 frames, ../shared/bench/roms, CPU 3 (taskset),
# 5 rounds, our demo build/demos/demo.pce when it is there (against mednafen_pce_fast).
# The machine is shared: the load average is printed before and after.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
mode=null rounds=5 demo=$root/build/demos/demo.pce
while [ $# -gt 0 ]; do
    case $1 in
        --player) mode=player ;;
        --run-ahead) mode=run-ahead ;;
        --rounds) rounds=$2; shift ;;
        --demo) demo=$2; shift ;;
        -*) echo "unknown option $1"; exit 2 ;;
        *) break ;;
    esac
    shift
done
core=$(realpath -m "${1:-$root/build/triemu_libretro.so}")
frames=${2:-3000}
roms=${3:-$root/../shared/bench/roms}
cpu=${4:-3}
cores=/usr/lib/x86_64-linux-gnu/libretro
[ -f "$core" ] || { echo "no core at $core (build it: cmake --build build)"; exit 1; }

need=(retroarch:retroarch)
[ "$mode" = run-ahead ] || need+=(libretro-beetle-pce-fast:$cores/mednafen_pce_fast_libretro.so
                                libretro-nestopia:$cores/nestopia_libretro.so libretro-gambatte:$cores/gambatte_libretro.so)
[ "$mode" = null ] || need+=(xvfb:Xvfb)
for p in "${need[@]}"; do
    f=${p#*:}
    if ! command -v "$f" >/dev/null && [ ! -f "$f" ]; then
        [ "$(id -u)" = 0 ] || { echo "missing ${p%%:*} (apt-get install ${p%%:*})"; exit 1; }
        apt-get install -y -q "${p%%:*}" >/dev/null
    fi
done

tmp=$(mktemp -d)
xpid= sampler=
trap '[ -n "$xpid" ] && kill "$xpid" 2>/dev/null; rm -rf "$tmp"' EXIT
# RetroArch's GameMode client aborts when it finds no session bus (a failed libdbus check);
# with the check not fatal it only logs that it found none.
export DBUS_FATAL_WARNINGS=0
cat > "$tmp/retroarch.cfg" <<CFG
audio_sync = "false"
video_vsync = "false"
input_driver = "null"
input_joypad_driver = "null"
menu_driver = "rgui"
config_save_on_exit = "false"
rewind_enable = "false"
pause_nonactive = "false"
gamemode_enable = "false"
savefile_directory = "$tmp/saves"
savestate_directory = "$tmp/states"
system_directory = "$tmp/system"
CFG
if [ "$mode" = null ]; then
    printf 'audio_driver = "null"\nvideo_driver = "null"\n' >> "$tmp/retroarch.cfg"
else
    # ALSA's null device takes the sound as a card would (RetroArch's resampler and mixer
    # run as for a player); the picture goes to a 1x window on an X server of our own.
    cat >> "$tmp/retroarch.cfg" <<CFG
audio_driver = "alsa"
audio_device = "null"
video_driver = "gl"
video_fullscreen = "false"
video_scale = "1.0"
CFG
    exec 5> "$tmp/display"
    taskset -c "$cpu" Xvfb -displayfd 5 -screen 0 1024x768x24 -nolisten tcp -noreset >/dev/null 2>&1 &
    xpid=$!
    exec 5>&-
    for _ in $(seq 200); do [ -s "$tmp/display" ] && break; sleep 0.05; done
    [ -s "$tmp/display" ] || { echo "Xvfb did not start"; exit 1; }
    export DISPLAY=":$(head -1 "$tmp/display")"
fi
mkdir -p "$tmp/info"
for i in /usr/share/libretro/info/*.info "$(dirname "$core")"/*.info; do
    [ -f "$i" ] && ln -sf "$i" "$tmp/info/"
done
echo "libretro_info_path = \"$tmp/info\"" >> "$tmp/retroarch.cfg"
cat > "$tmp/run_ahead.cfg" <<CFG
run_ahead_enabled = "true"
run_ahead_frames = "1"
run_ahead_secondary_instance = "false"
run_ahead_hide_warnings = "true"
CFG

# Nanoseconds of one RetroArch run of n frames of image with so (extra: a config appended
# or none): the wall clock, then the CPU time (user and system) of RetroArch and what it started.
run_once() {
    local so=$1 image=$2 n=$3 extra=${4:-} t0 t1 used
    # the core's own folder, where RetroArch looks for what it can do
    echo "libretro_directory = \"$(dirname "$so")\"" > "$tmp/core_dir.cfg"
    t0=$(date +%s%N)
    used=$( { TIMEFORMAT='%3U %3S'; time HOME=$tmp XDG_CONFIG_HOME=$tmp taskset -c "$cpu" ${sampler:+$sampler} retroarch \
        --config="$tmp/retroarch.cfg" --appendconfig="$tmp/core_dir.cfg${extra:+|$extra}" -L "$so" "$image" \
        --max-frames="$n" --verbose > "$tmp/log.txt" 2>&1 || true; } 2>&1 )
    t1=$(date +%s%N)
    if grep -q "Fatal error" "$tmp/log.txt" || ! grep -q "Content ran for" "$tmp/log.txt"; then
        echo "retroarch failed with $so on $image:" >&2
        tail -5 "$tmp/log.txt" >&2
        return 1
    fi
    # what each side is given to do must hold, or the figures compare different work
    if [ "$mode" != null ] && { grep -q "Failed to initialize audio driver" "$tmp/log.txt" ||
                                ! grep -q '\[GL\]: Found GL context' "$tmp/log.txt"; }; then
        echo "retroarch ran without its ALSA or GL driver:" >&2
        grep -E 'ALSA|GL\]|audio|video' "$tmp/log.txt" | head -5 >&2
        return 1
    fi
    if [ -n "$extra" ] && grep -q "Run-Ahead unavailable" "$tmp/log.txt"; then
        echo "run-ahead unavailable with $so (no .info file beside it?)" >&2
        return 1
    fi
    echo "$((t1 - t0)) $(awk -v u="${used% *}" -v s="${used#* }" 'BEGIN { printf "%.0f", (u + s) * 1e9 }')"
}

# Nanoseconds of the CPU clock that perf samples in the core's own code over a run.
own_ns() {
    sampler="perf record -q -e cpu-clock -F 4000 -o $tmp/perf.data --" run_once "$@" >/dev/null || return 1
    perf report -i "$tmp/perf.data" --stdio -q --sort dso -F period,dso 2>/dev/null |
        awk -v d="$(basename "$1")" '$2 == d { t += $1 } END { printf "%.0f", t }'
}

# Frames per second by the wall clock and by CPU time of one N-frame run, start-up taken out.
# With RetroArch as a player has it and perf there, a third run under perf adds the
# microseconds of a frame spent in the core's own code (its samples of the CPU clock, an
# N-frame run less a 1-frame run; the C library's copies it calls are not in, for both cores).
fps() {
    local one full own=
    one=$(run_once "$1" "$2" 1 "${3:-}") || return 1
    full=$(run_once "$1" "$2" "$frames" "${3:-}") || return 1
    if [ "$mode" != null ] && command -v perf >/dev/null; then
        own=$(( $(own_ns "$1" "$2" "$frames" "${3:-}") - $(own_ns "$1" "$2" 1 "${3:-}") )) || return 1
        own=$(awk -v t="$own" -v n="$frames" 'BEGIN { printf "%.1f", t / (n - 1) / 1e3 }')
    fi
    awk -v f="$full" -v o="$one" -v n="$frames" -v own="$own" 'BEGIN {
        split(f, F, " "); split(o, O, " ")
        dw = F[1] - O[1]; dc = F[2] - O[2]
        printf "%.0f %.0f %s\n", (dw > 0 ? (n - 1) * 1e9 / dw : 0), (dc > 0 ? (n - 1) * 1e9 / dc : 0), own }'
}

# median and range of the numbers on stdin: "median min max", nothing for none
stats() {
    sort -g | awk '{ v[NR] = $1 } END { if (NR == 0) exit
                                        m = NR % 2 ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2
                                        printf "%g %g %g\n", m, v[1], v[NR] }'
}

pairs=(bench.pce:mednafen_pce_fast bench.nes:nestopia bench.gb:gambatte)
[ -f "$demo" ] && pairs+=("$(realpath "$demo"):mednafen_pce_fast")
echo "mode $mode, $frames frames, $rounds rounds, CPU $cpu, RetroArch $(retroarch --version 2>&1 | grep -o 'v[0-9.]*' | head -1)"
echo "load average before: $(cut -d' ' -f1-3 /proc/loadavg)"
res=$tmp/results
: > "$res"
for r in $(seq "$rounds"); do
    for pair in "${pairs[@]}"; do
        image=${pair%:*}
        [ "${image#/}" = "$image" ] && image=$roms/$image
        [ -f "$image" ] || { echo "missing $image"; exit 1; }
        if [ "$mode" = run-ahead ]; then
            a=(plain "$core" "") b=(ahead "$core" "$tmp/run_ahead.cfg")
        else
            a=(ours "$core" "") b=(theirs "$cores/${pair##*:}_libretro.so" "")
        fi
        # the sides take turns at going first
        if [ $((r % 2)) = 0 ]; then x=("${b[@]}"); b=("${a[@]}"); a=("${x[@]}"); fi
        fa=$(fps "${a[1]}" "$image" "${a[2]}") || exit 1
        fb=$(fps "${b[1]}" "$image" "${b[2]}") || exit 1
        echo "$r $(basename "$image") ${a[0]} $fa" >> "$res"
        echo "$r $(basename "$image") ${b[0]} $fb" >> "$res"
    done
    echo "round $r of $rounds done, load average $(cut -d' ' -f1-3 /proc/loadavg)" >&2
done
echo "load average after: $(cut -d' ' -f1-3 /proc/loadavg)"

# per program: fps of each side (median wall / cpu), the median of the rounds' ratios, and
# the microseconds of a frame in the cores' own code where perf measured them
if [ "$mode" = run-ahead ]; then
    printf '%-10s %22s %22s   %-30s %s\n' program "plain fps wall/cpu" "run-ahead fps wall/cpu" \
        "CPU a frame, run-ahead / plain" "in the core's code: us a frame plain, run-ahead, ratio"
    sides=(plain ahead)
else
    printf '%-10s %20s   %-18s %20s   %-30s %s\n' program "triemu fps wall/cpu" "other core" "its fps wall/cpu" \
        "triemu / other by CPU" "in the cores' code: us a frame triemu, other, ratio"
    sides=(ours theirs)
fi
# each round's ratio of column $3 of side a over that of side b ($4 for b over a)
round_ratio() {
    awk -v p="$name" -v a="${sides[0]}" -v b="${sides[1]}" -v c="$1" -v inv="${2:-0}" '
        $2 == p && $3 == a { x[$1] = $c } $2 == p && $3 == b { y[$1] = $c }
        END { for (r in x) if (x[r] > 0 && y[r] > 0) print inv ? y[r] / x[r] : x[r] / y[r] }' "$res" | stats |
        awk '{ printf "%.2fx (%.2f-%.2f)", $1, $2, $3 }'
}
for pair in "${pairs[@]}"; do
    name=$(basename "${pair%:*}")
    declare -A med=() own=()
    for s in "${sides[@]}"; do
        w=$(awk -v p="$name" -v s="$s" '$2 == p && $3 == s { print $4 }' "$res" | stats)
        c=$(awk -v p="$name" -v s="$s" '$2 == p && $3 == s { print $5 }' "$res" | stats)
        o=$(awk -v p="$name" -v s="$s" '$2 == p && $3 == s && $6 != "" { print $6 }' "$res" | stats)
        med[$s]="${w%% *} / ${c%% *}"
        own[$s]=${o%% *}
    done
    # frames per CPU-second, ours over theirs, or plain over run-ahead (the CPU time of a frame
    # with run-ahead over that without)
    fmt=$(round_ratio 5)
    mine=-
    [ -n "${own[${sides[0]}]}" ] && mine="${own[${sides[0]}]}, ${own[${sides[1]}]}, $(round_ratio 6 1)"
    if [ "$mode" = run-ahead ]; then
        printf '%-10s %22s %22s   %-30s %s\n' "$name" "${med[plain]}" "${med[ahead]}" "$fmt" "$mine"
    else
        printf '%-10s %20s   %-18s %20s   %-30s %s\n' "$name" "${med[ours]}" "${pair##*:}" "${med[theirs]}" "$fmt" "$mine"
    fi
    unset med own
done
