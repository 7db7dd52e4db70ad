#!/usr/bin/env bash
# RetroArch itself runs the core: `retroarch -L triemu_libretro.so demo.pce --max-frames=300`
# with a private configuration (no audio device, no vsync, the GL driver on whatever OpenGL
# there is, Mesa's software renderer without a GPU), on an Xvfb and a D-Bus session bus of
# its own, and its screenshot of the raw frame that the 300th retro_run presented equals our
# headless screenshot of frame 300.
# Arguments: the core, the triemu program, the image.
set -euo pipefail
core=$1
triemu=$2
image=$3
for tool in retroarch dbus-run-session compare Xvfb; do
    if ! command -v "$tool" >/dev/null; then echo "SKIP: $tool is not installed"; exit 77; fi
done
tmp=$(mktemp -d)
xvfb_pid=""
cleanup() {
    [ -n "$xvfb_pid" ] && kill "$xvfb_pid" 2>/dev/null || true
    rm -rf "$tmp"
}
trap cleanup EXIT
exec 5> "$tmp/display"
Xvfb -displayfd 5 -screen 0 1024x768x24 -nolisten tcp -noreset >/dev/null 2>&1 &
xvfb_pid=$!
exec 5>&-
for _ in $(seq 200); do [ -s "$tmp/display" ] && break; sleep 0.05; done
[ -s "$tmp/display" ] || { echo "Xvfb did not start"; exit 1; }
export DISPLAY=":$(head -1 "$tmp/display")"
cat > "$tmp/retroarch.cfg" <<CFG
audio_driver = "null"
audio_sync = "false"
video_driver = "gl"
video_vsync = "false"
video_gpu_screenshot = "false"
video_fullscreen = "false"
video_font_enable = "false"
pause_nonactive = "false"
config_save_on_exit = "false"
menu_driver = "rgui"
input_joypad_driver = "null"
rewind_enable = "false"
savestate_auto_load = "false"
savestate_auto_save = "false"
savefile_directory = "$tmp/saves"
savestate_directory = "$tmp/states"
screenshot_directory = "$tmp/shots"
system_directory = "$tmp/system"
CFG
mkdir -p "$tmp/home"
HOME=$tmp/home XDG_CONFIG_HOME=$tmp/home XDG_RUNTIME_DIR=$tmp \
    dbus-run-session -- retroarch --config="$tmp/retroarch.cfg" -L "$core" "$image" \
    --max-frames=300 --max-frames-ss --max-frames-ss-path="$tmp/retroarch.png" --verbose \
    > "$tmp/log.txt" 2>&1 || { tail -30 "$tmp/log.txt"; echo "retroarch failed"; exit 1; }
"$triemu" --headless --frames 300 --screenshot "$tmp/headless.png" "$image" > /dev/null
[ -f "$tmp/retroarch.png" ] || { tail -30 "$tmp/log.txt"; echo "no screenshot"; exit 1; }
grep -q '^\[libretro INFO\] Check ROM' "$tmp/log.txt" || { echo "the core's progress lines are not in RetroArch's log"; exit 1; }
size_ra=$(identify -format '%wx%h' "$tmp/retroarch.png")
size_hl=$(identify -format '%wx%h' "$tmp/headless.png")
differ=$(compare -metric AE "$tmp/retroarch.png" "$tmp/headless.png" null: 2>&1 || true)
echo "retroarch $size_ra, headless $size_hl, pixels that differ: $differ"
[ "$size_ra" = "$size_hl" ] && [ "$differ" = 0 ]
