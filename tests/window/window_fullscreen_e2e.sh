#!/usr/bin/env bash
# Full screen in a real window system, each case on an Xvfb of its own: with no window
# manager the window takes the screen itself; under a window manager (openbox, when it is
# installed) the window manager's full-screen state is asked for and kept. Either way the
# picture is the headless one at the largest whole scale, centred on black, Enter gives the
# window back at the picture's size and where it was, and Enter again takes the screen once
# more.
# Usage: window_fullscreen_e2e.sh TRIEMU ROMS-DIR
set -euo pipefail
triemu=$(realpath "$1") roms=$2
work=$(mktemp -d)
pids=()
cleanup() {
    for p in "${pids[@]}"; do kill "$p" 2>/dev/null || true; done
    rm -rf "$work"
}
trap cleanup EXIT
. "$(dirname "${BASH_SOURCE[0]}")/../../scripts/xvfb.sh"
fail() { echo "FAIL: $*"; [ -f "$work/out.txt" ] && sed "s/^/  | /" "$work/out.txt"; exit 1; }
export SDL_AUDIODRIVER="${SDL_AUDIODRIVER:-dummy}" QT_QPA_PLATFORM=xcb
SW=800 SH=600

# Waits up to 10 s for a command to succeed.
wait_for() { for _ in $(seq 200); do "$@" && return 0; sleep 0.05; done; return 1; }

start_display() {
    xvfb_start "${SW}x${SH}" || fail "Xvfb did not start"
    export DISPLAY=$xvfb_display
}

width() { xwininfo -id "$wid" | sed -n 's/^ *Width: //p'; }
width_is() { [ "$(width)" = "$1" ]; }
size_is() { [ "$(xwininfo -id "$wid" | awk '/Width:/ {w = $2} /Height:/ {h = $2} END {print w "x" h}')" = "$1" ]; }
# Where the picture area (the client window) is on the screen, "x y".
position() { xwininfo -id "$wid" | awk '/Absolute upper-left X/ {x = $NF} /Absolute upper-left Y/ {y = $NF} END {print x " " y}'; }
position_is() { [ "$(position)" = "$1" ]; }
in_wm_fullscreen() { xprop -id "$wid" _NET_WM_STATE | grep -q _NET_WM_STATE_FULLSCREEN; }
# The screen shows the headless picture at scale s, centred, with black at the corners.
screen_shows() {
    import -window root "$work/root.png"
    convert "$work/root.png" -crop "$((pw * s))x$((ph * s))+$(((SW - pw * s) / 2))+$(((SH - ph * s) / 2))" +repage \
        "$work/centre.png"
    compare -metric AE "$work/centre.png" "$work/ref_s.png" null: 2>/dev/null &&
        [ "$(convert "$work/root.png" -format '%[hex:p{0,0}]%[hex:p{799,599}]' info:)" = "000000000000" ]
}

cp "$roms/smoke.pce" "$work/smoke.pce"
"$triemu" --headless --frames 30 --screenshot "$work/ref1.png" "$work/smoke.pce" >/dev/null || fail "headless run"
read -r pw ph < <(identify -format '%w %h\n' "$work/ref1.png")
s=$((SW / pw < SH / ph ? SW / pw : SH / ph))
convert "$work/ref1.png" -scale "$((s * 100))%" "$work/ref_s.png"

# $1: what is on the display, $2: how full screen was reached
expect_fullscreen() {
    wait_for size_is "${SW}x${SH}" || fail "$1, $2: the window does not cover the screen ($(width) wide)"
    [ "$1" = "openbox" ] && { wait_for in_wm_fullscreen || fail "openbox, $2: no full-screen state"; }
    sleep 1  # past the moment when a window that no manager placed takes the screen itself
    size_is "${SW}x${SH}" || fail "$1, $2: the window left full screen"
    [ "$1" = "openbox" ] && { in_wm_fullscreen || fail "openbox, $2: the full-screen state went"; }
    wait_for screen_shows || fail "$1, $2: the screen does not show the picture at ${s}x centred on black"
}
press_enter() {
    xdotool windowactivate --sync "$wid" 2>/dev/null || xdotool windowfocus --sync "$wid"
    xdotool key Return
}
expect_window() {
    wait_for width_is "$pw" || fail "$1: Enter did not give the window back at ${pw} wide ($(width) wide; state: $(xprop -id "$wid" _NET_WM_STATE))"
    if [ "$1" = "openbox" ]; then ! in_wm_fullscreen || fail "openbox: the full-screen state stayed"; fi
}

run_case() {  # $1: what is on the display
    (cd "$work" && exec "$triemu" --fullscreen "$work/smoke.pce" >"$work/out.txt" 2>&1) &
    local app=$!
    pids+=($app)
    wid=$(wait_for xdotool search --name '^PC-Engine Emulator$' | head -1) || fail "$1: no window"
    expect_fullscreen "$1" "--fullscreen"
    press_enter
    expect_window "$1"
    press_enter
    expect_fullscreen "$1" "Enter in the window"
    press_enter
    expect_window "$1"
    kill "$app" 2>/dev/null || true
    wait "$app" 2>/dev/null || true

    # started in a window: each round trip through full screen puts it back where it was
    (cd "$work" && exec "$triemu" "$work/smoke.pce" >"$work/out.txt" 2>&1) &
    app=$!
    pids+=($app)
    wid=$(wait_for xdotool search --name '^PC-Engine Emulator$' | head -1) || fail "$1: no window"
    wait_for width_is "$pw" || fail "$1: the window did not start at ${pw} wide"
    sleep 0.5
    local start; start=$(position)
    # under a window manager the title bar is on the screen: the picture starts below it
    [ "$1" != "openbox" ] || [ "${start#* }" -gt 0 ] || fail "openbox: the window starts at $start, its title bar off the screen"
    for round in 1 2; do
        press_enter
        expect_fullscreen "$1" "Enter, round $round"
        press_enter
        expect_window "$1"
        wait_for position_is "$start" ||
            fail "$1: round $round through full screen put the window at $(position), not at $start"
    done
    kill "$app" 2>/dev/null || true
    wait "$app" 2>/dev/null || true
}

start_display
run_case "no window manager"
if command -v openbox >/dev/null; then
    start_display
    openbox >/dev/null 2>&1 &
    pids+=($!)
    wait_for sh -c 'xprop -root _NET_SUPPORTING_WM_CHECK | grep -q "window id"' || fail "openbox did not start"
    run_case openbox
    echo "full screen end-to-end: ok (${pw}x${ph} picture at ${s}x, with and without a window manager)"
else
    echo "full screen end-to-end: ok without a window manager; openbox is not installed, so the case with one was not run"
fi
