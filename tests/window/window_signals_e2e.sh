#!/usr/bin/env bash
# Battery RAM on a bad day, in the window, on our programs that count frames in it: SIGTERM
# while the game runs, SIGHUP and SIGINT while it is paused (the paused game's RAM having
# reached its file meanwhile), and the X server killed under it. Each time the program ends
# with the close's "  Writing" line and a .sav past the count it started from. Always on an
# Xvfb of its own, which the last case kills.
# Usage: window_signals_e2e.sh TRIEMU ROMS-DIR
set -euo pipefail
triemu=$1 roms=$2
work=$(mktemp -d)
pids=()
cleanup() {
    for p in "${pids[@]}"; do kill -9 "$p" 2>/dev/null || true; done
    [ -n "${KEEP_WORK:-}" ] && echo "kept $work" || rm -rf "$work"
}
trap cleanup EXIT
fail() {
    echo "FAIL: $*"
    for f in "$work/out.txt" "$work/err.txt"; do [ -f "$f" ] && sed 's/^/  | /' "$f"; done
    exit 1
}
wait_for() { for _ in $(seq 200); do "$@" && return 0; sleep 0.05; done; return 1; }
. "$(dirname "${BASH_SOURCE[0]}")/../../scripts/xvfb.sh"
xvfb_start 640x480 || fail "Xvfb did not start"
export DISPLAY=$xvfb_display SDL_AUDIODRIVER=dummy QT_QPA_PLATFORM=xcb

cp "$roms/nes/battery_count.nes" "$roms/gb/battery_count.gb" "$work/"
count() { od -An -tu2 -N2 "$work/battery_count.sav" | tr -d ' '; }

# start GAME: its .sav counting from 1000, the program in its window with the three signals
# at their default actions (a shell's background job has SIGINT ignored, which it would keep)
start() {
    printf '\350\003' >"$work/battery_count.sav"
    head -c 8190 /dev/zero >>"$work/battery_count.sav"
    env --default-signal=TERM,HUP,INT "$triemu" "$work/$1" >"$work/out.txt" 2>"$work/err.txt" &
    app_pid=$!
    pids+=("$app_pid")
    wid=$(wait_for xdotool search --name '^PC-Engine Emulator$' | head -1) || fail "no window for $1"
    wid=${wid:-$(xdotool search --name '^PC-Engine Emulator$' | head -1)}
    wait_for grep -q '^Mapping Memory' "$work/out.txt" || fail "$1 did not start"
}
# ended STATUS WHAT: the program has ended with STATUS after the battery write of its close
ended() {
    local st=0
    wait "$app_pid" || st=$?
    [ "$st" = "$1" ] || fail "$2: status $st, not $1"
    [ "$(tail -1 "$work/out.txt")" = "  Writing $work/battery_count.sav" ] || fail "$2: no battery write at the end"
    [ "$(count)" -gt 1000 ] || fail "$2: the .sav still counts $(count)"
}

start battery_count.gb
sleep 1
kill -TERM "$app_pid"
ended 143 "SIGTERM while running"

for c in "battery_count.nes HUP 129" "battery_count.gb INT 130"; do
    set -- $c
    start "$1"
    xdotool windowfocus --sync "$wid" 2>/dev/null || true
    sleep 0.5
    xdotool key space
    sleep 1.5
    paused=$(count)
    sleep 1
    [ "$(count)" = "$paused" ] || fail "$1 did not pause"
    [ "$paused" -gt 1000 ] || fail "$1: the paused game's RAM did not reach its file"
    kill "-$2" "$app_pid"
    ended "$3" "SIG$2 while paused"
    [ "$(count)" = "$paused" ] || fail "$1 ran on after the pause"
done

# The X server goes: Qt ends the program with exit(1), the battery written first.
start battery_count.gb
sleep 1
kill -9 "$xvfb_pid"
ended 1 "the X server killed"
echo "ok"
