#!/usr/bin/env bash
# Soak run: each machine headless for an hour of emulated time in an AddressSanitizer build
# (build-soak-asan; LeakSanitizer checks at exit), under an input script that presses every
# command again and again: pad changes, state save and load, sound recordings, fast forward,
# rewind, pause and step, CPU speed, sound off and on, channel mutes, reset.
#
#   scripts/soak.sh [--minutes N] [--sweep-minutes M] [pce|nes|gb ...]
#       per machine, one run of N emulated minutes (default 60) on its first program, then
#       M (default 5) on each of the others: our own programs and the shared ones
#       (TRIEMU_TEST_ROMS, default ../shared/roms). The machines run at once, one core each.
#       Resident memory is sampled every 2 s; the summary gives wall time, peak RSS
#       (/usr/bin/time -v) and RSS at a tenth, half and the end of the long run. Any sanitizer
#       report fails the run; logs in build-soak-asan/soak/.
#   scripts/soak.sh --plain ...
#       the same in a build without sanitizers (build-soak), whose RSS is the
#       program's own: AddressSanitizer's quarantine of freed memory fills up to 256 MB.
set -euo pipefail
cd "$(dirname "$0")/.."
. scripts/deps.sh
triemu_need_packages $TRIEMU_BUILD_PACKAGES time

minutes=60
sweep=5
b=build-soak-asan
sanitize=ON
machines=()
while [ $# -gt 0 ]; do
    case "$1" in
    --minutes) minutes="$2"; shift ;;
    --sweep-minutes) sweep="$2"; shift ;;
    --plain) b=build-soak; sanitize=OFF ;;
    *) machines+=("$1") ;;
    esac
    shift
done
[ ${#machines[@]} -gt 0 ] || machines=(pce nes gb)

cmake -S . -B $b -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DTRIEMU_SANITIZE=$sanitize -DTRIEMU_QT=OFF \
    -DTRIEMU_TESTS=OFF >/dev/null
cmake --build $b --target triemu triemu_programs >/dev/null
roms=${TRIEMU_TEST_ROMS:-../shared/roms}
[ -d "$roms" ] || echo "soak: no shared programs at $roms (TRIEMU_TEST_ROMS); our own only"
out=$(realpath $b)/soak
rm -rf "$out"
mkdir -p "$out"
exe=$(realpath $b/triemu)

# Frames a second: PC-Engine 7.16 MHz / (455 x 263), FAMICOM 60.10, GAMEBOY 59.73.
declare -A fps=([pce]=59.826 [nes]=60.099 [gb]=59.727)

programs() {
    case "$1" in
    pce) ls $b/demos/*.pce $b/roms/*.pce; find "$roms/pce" -iname '*.pce' 2>/dev/null | sort ;;
    nes) find "$roms/nes/homebrew" -iname '*.nes' 2>/dev/null | sort; ls $b/roms/nes/*.nes
         find "$roms/nes" -iname '*.nes' -not -path '*/homebrew/*' 2>/dev/null | sort ;;
    gb) find "$roms/gb" -iname '*.gb' 2>/dev/null | sort -r ;;
    esac
}

# The input script for N frames: a new pad every 30 frames; each minute (3600 frames) a state
# save and load, a 20 s sound recording, 5 s of fast forward, 20 rewind steps, a pause with
# two single steps, the CPU at 14.32 MHz for 5 s; sound off and on, a channel muted and
# unmuted and a reset every 10 minutes; a screenshot in the first and last minute.
script() {
    awk -v n="$1" 'BEGIN {
        x = 12345; pad = 0
        for (f = 0; f < n; f += 30) {
            x = (x * 1103515245 + 12345) % 2147483648; pad = int(x / 65536) % 256
            printf "%d 0x%02x\n", f, pad
            m = f % 3600; k = int(f / 3600) % 10
            if (m == 600) print f, pad, "S"
            if (m == 900) print f, pad, "L"
            if (m == 1200) print f, pad, "O"
            if (m == 2400) print f, pad, "P"
            if (m == 1500) print f, pad, "+Shift"
            if (m == 1800) print f, pad, "-Shift"
            if (m == 2010) for (i = 0; i < 20; i++) print f, pad, "Backspace"
            if (m == 2700) { print f, pad, "Space"; print f, pad, "N"; print f, pad, "N"; print f, pad, "Space" }
            if (m == 3000) print f, pad, "Menu:40020"
            if (m == 3300) print f, pad, "Menu:40018"
            if (m == 3390 && k == 3) print f, pad, "Menu:40029"
            if (m == 3390 && k == 4) print f, pad, "Menu:40028"
            if (m == 3390 && k == 5) print f, pad, "Menu:40031"
            if (m == 3390 && k == 6) print f, pad, "Menu:40031"
            if (m == 3480 && k == 9) print f, pad, "R"
            if (m == 1230 && (f < 3600 || f >= n - 3600)) print f, pad, "F12"
        }
    }'
}

# soak_one <machine> <program> <frames> <tag>: one run in a folder of its own, RSS sampled.
soak_one() {
    local m=$1 prog=$2 frames=$3 tag=$4 dir=$out/$1/$4
    mkdir -p "$dir/home"
    cp "$prog" "$dir/"
    script "$frames" >"$dir/input.txt"
    (cd "$dir" && HOME=$dir/home exec /usr/bin/time -v -o time.txt "$exe" --headless --rewind \
        --frames "$frames" --input input.txt "$(basename "$prog")" >stdout.txt 2>stderr.txt) &
    local tpid=$! pid="" t=0
    while kill -0 $tpid 2>/dev/null; do
        [ -n "$pid" ] || pid=$(pgrep -P $tpid -x triemu || true)
        [ -n "$pid" ] && awk -v t=$t '/^VmRSS/ {print t, $2}' /proc/$pid/status >>"$dir/rss.txt" 2>/dev/null || true
        sleep 2
        t=$((t + 2))
    done
    wait $tpid || true
    if grep -q -E 'ERROR: (Leak|Address)Sanitizer|runtime error:' "$dir/stderr.txt"; then
        echo "== $m $tag ($(basename "$prog")): sanitizer report in $dir/stderr.txt"
        return 1
    fi
}

# rss_at <file> <fraction>: the sample at that fraction of the run, in MB
rss_at() { [ -s "$1" ] || { echo -; return; }; awk -v q="$2" '{v[NR] = $2} END {i = int(NR * q); if (i < 1) i = 1; printf "%.1f", v[i] / 1024}' "$1"; }

soak_machine() {
    local m=$1 i=0 failed=0 prog frames
    while read -r prog; do
        if [ $i = 0 ]; then frames=$(awk -v f=${fps[$m]} -v n=$minutes 'BEGIN {printf "%d", f * 60 * n}')
        else frames=$(awk -v f=${fps[$m]} -v n=$sweep 'BEGIN {printf "%d", f * 60 * n}'); fi
        soak_one "$m" "$prog" "$frames" "$(printf '%02d' $i)" || failed=1
        local d=$out/$m/$(printf '%02d' $i)
        printf '%-4s %-34s %7d frames %6.1f min  wall %-8s peak %6.1f MB  rss 10%% %s 50%% %s end %s MB  exit %s\n' \
            "$m" "$(basename "$prog")" "$frames" "$(awk -v f=$frames -v r=${fps[$m]} 'BEGIN {print f / r / 60}')" \
            "$(sed -n 's/.*Elapsed (wall clock) time.*: //p' "$d/time.txt")" \
            "$(awk '/Maximum resident/ {print $NF / 1024}' "$d/time.txt")" \
            "$(rss_at "$d/rss.txt" 0.1)" "$(rss_at "$d/rss.txt" 0.5)" "$(rss_at "$d/rss.txt" 1)" \
            "$(sed -n 's/.*Exit status: //p' "$d/time.txt")"
        i=$((i + 1))
    done < <(programs "$m")
    return $failed
}

pids=()
for m in "${machines[@]}"; do
    nice -n 5 bash -c "$(declare -f soak_machine soak_one script rss_at programs); $(declare -p fps); \
        b=$b roms=$roms out=$out exe=$exe minutes=$minutes sweep=$sweep soak_machine $m" >"$out/$m.txt" 2>&1 &
    pids+=($!)
done
failed=()
for i in "${!machines[@]}"; do
    wait "${pids[$i]}" || failed+=("${machines[$i]}")
    cat "$out/${machines[$i]}.txt"
done
if [ ${#failed[@]} -gt 0 ]; then
    echo "machines with a sanitizer report: ${failed[*]}"
    exit 1
fi
