#!/usr/bin/env bash
# input.conf in the window: a bad line told on stderr with its number, a rebound key (F5)
# saving while the key it replaced (S) does nothing; a headless run reads no input.conf.
# On an Xvfb of its own.
# Usage: bindings_e2e.sh TRIEMU ROMS-DIR
set -euo pipefail
triemu=$1 roms=$2
work=$(mktemp -d)
xvfb_pid="" app_pid=""
cleanup() {
    [ -n "$app_pid" ] && kill "$app_pid" 2>/dev/null || true
    [ -n "$xvfb_pid" ] && kill "$xvfb_pid" 2>/dev/null || true
    rm -rf "$work"
}
trap cleanup EXIT
fail() { echo "FAIL: $*"; [ -f "$work/err.txt" ] && sed 's/^/  | /' "$work/err.txt"; exit 1; }
. "$(dirname "${BASH_SOURCE[0]}")/display.sh"

cp "$roms/smoke.pce" "$work/smoke.pce"
mkdir -p "$work/config/triemu"
printf '# saves on F5\nsave = F5\nload = Nope\n' >"$work/config/triemu/input.conf"
export XDG_CONFIG_HOME=$work/config

"$triemu" --headless --frames 2 "$work/smoke.pce" >/dev/null 2>"$work/err.txt" || fail "headless run"
! grep -q input.conf "$work/err.txt" || fail "a headless run read input.conf"

(cd "$work" && exec "$triemu" "$work/smoke.pce" >"$work/out.txt" 2>"$work/err.txt") &
app_pid=$!
wid=$(wait_for xdotool search --name '^PC-Engine Emulator$' | head -1) || fail "no window"
wid=${wid:-$(xdotool search --name '^PC-Engine Emulator$' | head -1)}
xdotool windowactivate --sync "$wid" 2>/dev/null || xdotool windowfocus --sync "$wid"
sleep 0.5
grep -qF "triemu: $work/config/triemu/input.conf line 3: unknown key Nope; the line is ignored" "$work/err.txt" ||
    fail "the bad line was not told"

xdotool key s
sleep 0.5
[ ! -e "$work/smoke.sta" ] || fail "S saved, though input.conf gave saving to F5"
xdotool key F5
wait_for test -s "$work/smoke.sta" || fail "F5 wrote no smoke.sta"
xdotool key Escape
for _ in $(seq 100); do kill -0 "$app_pid" 2>/dev/null || break; sleep 0.1; done
wait "$app_pid" || fail "the window ended with $?"
app_pid=""
echo "bindings: F5 saved, S did not, the bad line told"
