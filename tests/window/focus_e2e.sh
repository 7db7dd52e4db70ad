#!/usr/bin/env bash
# The keys after the menu, a message box and the open dialog have been used from the
# keyboard: each sequence ends with S, whose save shows that the picture has the keyboard,
# and Esc, which quits. Each case runs with no window manager and under openbox (when it is
# installed), on an Xvfb of its own.
# Usage: focus_e2e.sh TRIEMU ROMS-DIR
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
wait_for() { for _ in $(seq 200); do "$@" && return 0; sleep 0.05; done; return 1; }
cp "$roms/smoke.pce" "$work/smoke.pce"

cases=(
    "alt+h Return Return"    # ﾍﾙﾌﾟ, its box closed by Enter
    "alt+f Escape"           # a menu opened and closed by Esc
    "alt+f Right Right Left" # from menu to menu, then closed by Esc below
    "alt+s s Down Return"    # 設定 > ｽｸﾘｰﾝｻｲｽﾞ > 2倍
    "alt+f Return"           # 開く, the dialog closed by Esc below
)
run_cases() {  # $1: what is on the display
    for keys in "${cases[@]}"; do
        [ "$keys" = "alt+f Right Right Left" ] || [ "$keys" = "alt+f Return" ] && keys="$keys Escape"
        rm -f "$work/smoke.sta"
        (cd "$work" && exec "$triemu" "$work/smoke.pce" >"$work/out.txt" 2>&1) &
        local app=$!
        pids+=($app)
        local wid
        wid=$(wait_for xdotool search --name '^PC-Engine Emulator$' | head -1) || fail "$1: no window"
        sleep 0.5
        xdotool windowactivate --sync "$wid" 2>/dev/null || xdotool windowfocus --sync "$wid"
        for k in $keys; do xdotool key "$k"; sleep 0.4; done
        xdotool key s
        wait_for test -s "$work/smoke.sta" || fail "$1, after $keys: S saved no state"
        xdotool key Escape
        wait_for sh -c "! kill -0 $app 2>/dev/null" || fail "$1, after $keys: Esc did not quit"
        wait "$app" 2>/dev/null || true
    done
}

xvfb_start 800x600 || fail "Xvfb did not start"
export DISPLAY=$xvfb_display
run_cases "no window manager"
if command -v openbox >/dev/null; then
    xvfb_start 800x600 || fail "Xvfb did not start"
    export DISPLAY=$xvfb_display
    openbox >/dev/null 2>&1 &
    pids+=($!)
    wait_for sh -c 'xprop -root _NET_SUPPORTING_WM_CHECK | grep -q "window id"' || fail "openbox did not start"
    run_cases openbox
fi
echo "focus end-to-end: ok (${#cases[@]} sequences)"
