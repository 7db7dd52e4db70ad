#!/usr/bin/env bash
# RetroArch plays each machine through our core as a person would, by its keys: F2 saves in
# the slot that F6 and F7 choose, F4 loads, holding R rewinds, H resets, and the battery RAM
# goes through RetroArch's .srm. The programs count frames since reset in 16 bits at offset 1
# of their work RAM; each slot file holds a .sta inside RetroArch's container, which the
# desktop program loads and dumps, so the count in each slot tells what each key did. The
# sound RetroArch played goes to a file (SDL's disk driver) and must not be silent.
# RetroArch takes the core's abilities (save states among them) from its .info, which it
# looks for in its libretro_info_path: here the core's own folder. Starts an Xvfb of its
# own, so that no other test's window takes the keys, and a D-Bus session bus of its own: with
# libgamemode0 installed RetroArch aborts where it finds no bus.
# Arguments: the core, the triemu program, the program writer, the demo.
set -euo pipefail
core=$1 triemu=$2 writer=$3 demo=$4
for tool in retroarch Xvfb xdotool dbus-daemon; do
    if ! command -v "$tool" >/dev/null; then echo "SKIP: $tool is not installed"; exit 77; fi
done
work=$(mktemp -d)
xvfb_pid="" ra_pid="" bus_pid=""
cleanup() {
    [ -n "$ra_pid" ] && kill "$ra_pid" 2>/dev/null || true
    [ -n "$xvfb_pid" ] && kill "$xvfb_pid" 2>/dev/null || true
    [ -n "$bus_pid" ] && kill "$bus_pid" 2>/dev/null || true
    [ -n "${KEEP_WORK:-}" ] && echo "kept $work" || rm -rf "$work"
}
trap cleanup EXIT
# to standard error, since count's output is its value
fail() {
    { echo "FAIL: $*"; [ -f "$work/log.txt" ] && grep -v Playlist "$work/log.txt" | tail -15 | sed 's/^/  | /'; } >&2
    exit 1
}
wait_for() { for _ in $(seq 200); do "$@" && return 0; sleep 0.05; done; return 1; }

exec 5> "$work/display"
# -noreset: between two RetroArch runs xdotool may be the only client, and a reset as it
# leaves would refuse the next connection
Xvfb -displayfd 5 -screen 0 1024x768x24 -nolisten tcp -noreset >/dev/null 2>&1 &
xvfb_pid=$!
wait_for test -s "$work/display" || fail "Xvfb did not start"
export DISPLAY=":$(head -1 "$work/display")"
bus_pid=$(dbus-daemon --session --fork --print-pid --address="unix:path=$work/bus") || fail "dbus-daemon did not start"
export DBUS_SESSION_BUS_ADDRESS="unix:path=$work/bus"

"$writer" "$work" || fail "cannot write the programs"
cp "$demo" "$work/demo.pce"
mkdir -p "$work/home" "$work/saves" "$work/states" "$work/look"
cat > "$work/retroarch.cfg" <<CFG
audio_driver = "sdl2"
video_driver = "gl"
video_fullscreen = "false"
input_driver = "x"
input_joypad_driver = "null"
menu_driver = "rgui"
pause_nonactive = "false"
config_save_on_exit = "false"
quit_press_twice = "false"
rewind_enable = "true"
rewind_granularity = "1"
savestate_auto_load = "false"
savestate_auto_save = "false"
savestate_file_compression = "false"
savefile_compression = "false"
savestate_thumbnail_enable = "false"
savefile_directory = "$work/saves"
savestate_directory = "$work/states"
system_directory = "$work/system"
libretro_directory = "$(dirname "$core")"
libretro_info_path = "$(dirname "$core")"
CFG

# A key held long enough for RetroArch, which reads the keyboard once a frame.
key() { xdotool keydown "$1"; sleep "${2:-0.15}"; xdotool keyup "$1"; sleep 0.3; }

# The frame count in slot $2 of game $1, read by the desktop program from the .sta inside.
count() {
    local game=$1 slot=$2 name=${1%.*} file
    file=$work/states/$name.state$([ "$slot" = 0 ] || echo "$slot")
    wait_for test -s "$file" || fail "$game: no state in slot $slot"
    sleep 0.2
    rm -f "$work/look/"*
    cp "$work/$game" "$work/look/$game"
    # RetroArch's container: "RASTATE", a version byte, then blocks of a tag and a length;
    # the core's bytes are the "MEM " block
    [ "$(head -c 7 "$file")" = RASTATE ] && [ "$(tail -c +9 "$file" | head -c 4)" = "MEM " ] ||
        fail "$game: slot $slot is not a RetroArch state of one memory block"
    local size
    size=$(od -An -tu4 -j12 -N4 "$file" | tr -d ' ')
    tail -c +17 "$file" | head -c "$size" > "$work/look/$name.sta"
    echo "1 0 L" > "$work/look/input.txt"
    "$triemu" --headless --frames 2 --input "$work/look/input.txt" --dump-ram "$work/look/ram.bin" \
        "$work/look/$game" > "$work/look/out.txt" 2>&1 || fail "$game: the desktop program does not load slot $slot"
    # one frame after the load
    echo $(( $(od -An -tu2 -j1 -N2 "$work/look/ram.bin") - 1 ))
}

play() {
    local game=$1 name=${1%.*} c0 c1 c2 c3 c4
    rm -f "$work/states/"* "$work/sound.raw"
    (cd "$work" && SDL_AUDIODRIVER=disk SDL_DISKAUDIOFILE="$work/sound.raw" HOME=$work/home \
        XDG_CONFIG_HOME=$work/home XDG_RUNTIME_DIR=$work exec retroarch --config="$work/retroarch.cfg" \
        -L "$core" "$work/$game" --verbose > "$work/log.txt" 2>&1) &
    ra_pid=$!
    local wid
    wid=$(wait_for xdotool search --name '^RetroArch triemu' | head -1) || fail "$game: no RetroArch window"
    wid=${wid:-$(xdotool search --name '^RetroArch triemu' | head -1)}
    xdotool windowfocus --sync "$wid"
    sleep 3
    key F2; c0=$(count "$game" 0)
    [ "$name" = tone ] && rm "$work/saves/tone.srm"  # RetroArch writes it again at quit
    sleep 3
    key F7; key F2; c1=$(count "$game" 1)
    xdotool keydown r; sleep 1; key F7; key F2; xdotool keyup r; c2=$(count "$game" 2)
    key F6; key F6; key F4; key F7; key F7; key F7; key F2; c3=$(count "$game" 3)
    key h; key F7; key F2; c4=$(count "$game" 4)
    key Escape
    wait_for eval '! kill -0 '"$ra_pid"' 2>/dev/null' || fail "$game: RetroArch did not quit"
    ra_pid=""
    echo "$game: slot 0 at frame $c0, slot 1 at $c1, rewound to $c2, slot 0 loaded and after it $c3, reset and after it $c4"
    [ "$c1" -gt "$c0" ] || fail "$game: the frames did not go on"
    [ "$c2" -lt "$c1" ] || fail "$game: holding R did not rewind"
    [ "$c3" -ge "$c0" ] && [ "$c3" -lt "$c1" ] || fail "$game: F4 did not load slot 0"
    [ "$c4" -lt "$c0" ] || fail "$game: H did not reset"
    [ "$(tr -d '\0' < "$work/sound.raw" | head -c 4096 | wc -c)" = 4096 ] || fail "$game: no sound"
}

# The battery RAM of an earlier session, in RetroArch's save folder: the game counts NMIs on
# from its first byte, so one frame after the count c that byte is 200 + c.
head -c 8192 /dev/zero > "$work/saves/tone.srm"
printf '\310' | dd of="$work/saves/tone.srm" conv=notrunc status=none
printf 'Z' | dd of="$work/saves/tone.srm" bs=1 seek=100 conv=notrunc status=none
play tone.nes
[ -f "$work/saves/tone.srm" ] || fail "no battery RAM in RetroArch's save folder at quit"
[ "$(stat -c %s "$work/saves/tone.srm")" = 8192 ] && [ "$(od -An -c -j100 -N1 "$work/saves/tone.srm" | tr -d ' ')" = Z ] ||
    fail "the .srm written at quit is not the game's battery RAM"
c=$(count tone.nes 0)
[ "$(od -An -tu1 -N1 "$work/look/tone.sav")" -eq $(( (200 + c + 1) & 255 )) ] ||
    fail "the game did not start from RetroArch's .srm"
play stripes.gb
play demo.pce
echo "all three machines: slots, load, rewind, reset and sound in RetroArch; battery RAM through its .srm"
