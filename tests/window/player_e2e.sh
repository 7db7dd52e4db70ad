#!/usr/bin/env bash
# The player's keys in the window, driven as a person would, on the demo: a run recorded with
# --record-input while steering, saving and loading the state, pausing and stepping, taking
# screenshots and rewinding, then replayed headless to the same RAM and picture; and a window
# that plays an input script by itself. On an Xvfb of its own.
# Usage: player_e2e.sh TRIEMU DEMO-IMAGE
set -euo pipefail
triemu=$1 demo=$2
work=$(mktemp -d)
xvfb_pid="" app_pid=""
cleanup() {
    [ -n "$app_pid" ] && kill "$app_pid" 2>/dev/null || true
    [ -n "$xvfb_pid" ] && kill "$xvfb_pid" 2>/dev/null || true
    [ -n "${KEEP_WORK:-}" ] && echo "kept $work" || rm -rf "$work"
}
trap cleanup EXIT
fail() { echo "FAIL: $*"; [ -f "$work/err.txt" ] && sed 's/^/  | /' "$work/err.txt"; exit 1; }

. "$(dirname "${BASH_SOURCE[0]}")/display.sh"
cp "$demo" "$work/demo.pce"

# ---- a recorded window run ----
(cd "$work" && exec "$triemu" --record-input rec.txt --dump-ram win.bin --screenshot win.png demo.pce \
    >"$work/out.txt" 2>"$work/err.txt") &
app_pid=$!
wid=$(wait_for xdotool search --name '^PC-Engine Emulator$' | head -1) || fail "no window"
wid=${wid:-$(xdotool search --name '^PC-Engine Emulator$' | head -1)}
xdotool windowactivate --sync "$wid" 2>/dev/null || xdotool windowfocus --sync "$wid"
sleep 0.5
xdotool keydown Right; sleep 1; xdotool keyup Right
xdotool key s
wait_for test -s "$work/demo.sta" || fail "S wrote no demo.sta"
xdotool key space; sleep 0.3; xdotool key n; sleep 0.2; xdotool key n; sleep 0.2; xdotool key F12
wait_for test -s "$work/demo-1.png" || fail "F12 wrote no demo-1.png"
xdotool key space; sleep 0.5
xdotool keydown Up; sleep 1; xdotool keyup Up
xdotool key l; sleep 0.5
xdotool keydown BackSpace; sleep 1; xdotool keyup BackSpace; sleep 0.5
xdotool keydown Left; sleep 0.5; xdotool keyup Left
xdotool key F12
wait_for test -s "$work/demo-2.png" || fail "the second F12 wrote no demo-2.png"
xdotool key Escape
wait "$app_pid" || fail "exit status $? after Esc"
app_pid=""

for key in S L Space N Backspace; do grep -q " $key\$" "$work/rec.txt" || fail "the recording has no $key"; done
[ "$(tail -1 "$work/rec.txt" | awk '{print $3}')" = Q ] || fail "the recording does not end with its quit"
[ "$(identify -format '%w %h' "$work/demo-1.png")" = "$(identify -format '%w %h' "$work/win.png")" ] ||
    fail "the screenshot is not the picture at 1x"
sta=$(md5sum < "$work/demo.sta")
"$triemu" --headless --input "$work/rec.txt" --dump-ram "$work/replay.bin" --screenshot "$work/replay.png" \
    "$work/demo.pce" >/dev/null 2>>"$work/err.txt" || fail "the replay failed"
cmp -s "$work/win.bin" "$work/replay.bin" || fail "the replay ends with other RAM than the window run"
cmp -s "$work/win.png" "$work/replay.png" || fail "the replay ends with another picture than the window run"
[ "$(md5sum < "$work/demo.sta")" = "$sta" ] || fail "the replay wrote the player's demo.sta"

# ---- a window playing a script, which quits it ----
printf '10 0x80\n40 0x10 S\n70 0 L\n80 0 Space\n80 0 N\n80 0 Space\n100 0 Q\n' > "$work/script.txt"
"$triemu" --input "$work/script.txt" --dump-ram "$work/w2.bin" --screenshot "$work/w2.png" "$work/demo.pce" \
    >/dev/null 2>>"$work/err.txt" || fail "the scripted window run failed"
"$triemu" --headless --input "$work/script.txt" --dump-ram "$work/h2.bin" --screenshot "$work/h2.png" \
    "$work/demo.pce" >/dev/null 2>>"$work/err.txt" || fail "the scripted headless run failed"
cmp -s "$work/w2.bin" "$work/h2.bin" || fail "a script played in the window ends with other RAM than headless"
cmp -s "$work/w2.png" "$work/h2.png" || fail "a script played in the window ends with another picture"
echo "player end-to-end: ok ($(wc -l < "$work/rec.txt") recorded lines)"
