#!/usr/bin/env bash
# The program in its window, driven as a person would: start it on a test program,
# compare the window's picture with the headless picture, choose 2x from the menu, save
# a state with S, drop a file on the window, quit with Esc. On an Xvfb of its own.
# Usage: window_e2e.sh TRIEMU ROMS-DIR XDND-DROP
set -euo pipefail
triemu=$1 roms=$2 xdnd_drop=$3
work=$(mktemp -d)
xvfb_pid="" app_pid=""
cleanup() {
    [ -n "$app_pid" ] && kill "$app_pid" 2>/dev/null || true
    [ -n "$xvfb_pid" ] && kill "$xvfb_pid" 2>/dev/null || true
    [ -n "${KEEP_WORK:-}" ] && echo "kept $work" || rm -rf "$work"
}
trap cleanup EXIT
fail() { echo "FAIL: $*"; [ -f "$work/out.txt" ] && sed 's/^/  | /' "$work/out.txt"; exit 1; }

. "$(dirname "${BASH_SOURCE[0]}")/display.sh"

# The bottom W x H of the window (below the menu bar), as a PNG.
grab_picture() {
    import -window "$wid" "$work/win.png"
    local wh; wh=$(identify -format '%h' "$work/win.png")
    convert "$work/win.png" -crop "${1}x${2}+0+$((wh - $2))" +repage "$work/$3"
}
same_picture() { compare -metric AE "$work/$1" "$work/$2" null: 2>/dev/null; }
# Grabs until the window shows the reference (a frame may still be on its way).
shows() { grab_picture "$1" "$2" "$3" && same_picture "$4" "$3"; }

cp "$roms/smoke.pce" "$work/smoke.pce"
cp "$roms/smoke.pce" "$work/dropped.pce"
"$triemu" --headless --frames 30 --screenshot "$work/ref1.png" "$work/smoke.pce" >/dev/null || fail "headless run"
read -r pw ph < <(identify -format '%w %h\n' "$work/ref1.png")
convert "$work/ref1.png" -scale 200% "$work/ref2.png"

(cd "$work" && exec "$triemu" "$work/smoke.pce" >"$work/out.txt" 2>"$work/err.txt") &
app_pid=$!
wid=$(wait_for xdotool search --name '^PC-Engine Emulator$' | head -1) || fail "no window"
wid=${wid:-$(xdotool search --name '^PC-Engine Emulator$' | head -1)}
xdotool windowactivate --sync "$wid" 2>/dev/null || xdotool windowfocus --sync "$wid"
sleep 0.5

# scale 1: the picture as the headless run drew it
wait_for shows "$pw" "$ph" win1.png ref1.png || fail "window picture differs from the headless one at 1x"
width_is() { [ "$(xdotool getwindowgeometry --shell "$wid" | sed -n 's/WIDTH=//p')" = "$1" ]; }
width_is "$pw" || fail "the window is not as wide as the picture"

# 設定 > ｽｸﾘｰﾝｻｲｽﾞ > 2倍 by the keyboard
xdotool key alt+s; sleep 0.3; xdotool key s; sleep 0.3; xdotool key Down Return
wait_for width_is "$((2 * pw))" || fail "2x did not resize the window"
sleep 0.3
wait_for shows "$((2 * pw))" "$((2 * ph))" win2.png ref2.png || fail "window picture differs from the headless one at 2x"

# S saves the state beside the program
xdotool key s
wait_for test -s "$work/smoke.sta" || fail "S wrote no smoke.sta"
grep -q '^Save State$' "$work/out.txt" || fail "no Save State line"

# S is told over the picture, never in it: the window shows a notice for a few seconds,
# while the headless picture of a run that presses S has none
notice_shown() { grab_picture "$((2 * pw))" "$((2 * ph))" win_s.png && ! same_picture win_s.png ref2.png; }
wait_for notice_shown || fail "no notice over the picture after S"
printf '10 0 S\n' > "$work/keys.txt"
"$triemu" --headless --frames 30 --input "$work/keys.txt" --screenshot "$work/ref_s.png" "$work/smoke.pce" \
    >/dev/null || fail "headless run with S"
same_picture ref_s.png ref1.png || fail "the headless picture of a run with S is not the plain one"
wait_for shows "$((2 * pw))" "$((2 * ph))" win2.png ref2.png || fail "the notice did not go"

# a 47-byte text file named .nes dropped on the window: the reason is shown, the game goes on
printf 'This is a text file, not a cartridge image.\n\n\n\n' > "$work/text.nes"
"$xdnd_drop" "$wid" "$work/text.nes" || fail "the drop of text.nes was not taken"
wait_for grep -q "Cannot open text.nes: not a valid image" "$work/err.txt" || fail "no reason for the failed open"
wait_for notice_shown || fail "no notice over the picture after the failed open"
kill -0 "$app_pid" 2>/dev/null || fail "the failed open ended the program"
grep -c "^Check ROM$" "$work/out.txt" | grep -q '^3$' || fail "the game was not opened again"

# a dropped file opens
"$xdnd_drop" "$wid" "$work/dropped.pce" "$work/smoke.pce" || fail "the drop was not taken"
wait_for grep -q "Opening $work/dropped.pce" "$work/out.txt" || fail "the dropped file did not open"

# Esc quits with status 0
xdotool windowactivate --sync "$wid" 2>/dev/null || xdotool windowfocus --sync "$wid"
xdotool key Escape
status=0
for _ in $(seq 200); do kill -0 "$app_pid" 2>/dev/null || break; sleep 0.05; done
wait "$app_pid" || status=$?
app_pid=""
[ "$status" = 0 ] || fail "exit status $status after Esc"

# on a desktop scaled by 2 a picture pixel is still one device pixel at 1x
(cd "$work" && QT_SCALE_FACTOR=2 exec "$triemu" "$work/smoke.pce" >"$work/out.txt" 2>"$work/err.txt") &
app_pid=$!
sleep 0.2
wid=$(wait_for xdotool search --name '^PC-Engine Emulator$' | head -1) || fail "no window at desktop scale 2"
wid=${wid:-$(xdotool search --name '^PC-Engine Emulator$' | head -1)}
sleep 0.5
wait_for shows "$pw" "$ph" win3.png ref1.png || fail "window picture differs from the headless one at desktop scale 2"
width_is "$pw" || fail "at desktop scale 2 the window is not as wide as the picture in device pixels"
xdotool windowactivate --sync "$wid" 2>/dev/null || xdotool windowfocus --sync "$wid"
xdotool key Escape
wait "$app_pid" || fail "exit status $? after Esc"
app_pid=""
echo "window end-to-end: ok (${pw}x${ph} picture)"
