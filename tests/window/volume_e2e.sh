#!/usr/bin/env bash
# --volume in the window: the sound device (SDL's disk driver, which writes what it plays to
# a file) gets every sample at the level asked for, while a headless --wav keeps the mix as it
# is. Starts its own Xvfb when there is no display.
# Usage: volume_e2e.sh TRIEMU PROGRAM
set -euo pipefail
triemu=$1 program=$2
work=$(mktemp -d)
xvfb_pid=""
cleanup() {
    [ -n "$xvfb_pid" ] && kill "$xvfb_pid" 2>/dev/null || true
    rm -rf "$work"
}
trap cleanup EXIT
fail() { echo "FAIL: $*"; exit 1; }
. "$(dirname "${BASH_SOURCE[0]}")/display.sh"

cp "$program" "$work/game.pce"
printf '150 0 Q\n' >"$work/quit.txt"
for v in 100 300; do
    SDL_AUDIODRIVER=disk SDL_DISKAUDIOFILE=$work/device$v.raw "$triemu" --volume "$v" --input "$work/quit.txt" \
        "$work/game.pce" >/dev/null 2>"$work/err.txt" || { cat "$work/err.txt"; fail "window run at $v%"; }
    "$triemu" --headless --frames 150 --volume "$v" --wav "$work/mix$v.wav" "$work/game.pce" >/dev/null ||
        fail "headless run at $v%"
done
cmp -s "$work/mix100.wav" "$work/mix300.wav" || fail "--volume changed the --wav recording"
# The device may play silence between buffers when it runs dry, and stops where the program
# quits: the sounding samples, in order, are the same ones, three times as loud.
python3 - "$work/device100.raw" "$work/device300.raw" <<'PY' || fail "the device did not get the sound at 300%"
import array, sys
a, b = ([x for x in array.array('h', open(f, 'rb').read()) if x] for f in sys.argv[1:3])
n = min(len(a), len(b))
assert n > 44100, f"only {n} sounding samples"
bad = [i for i in range(n) if b[i] != max(-32768, min(32767, 3 * a[i]))]
assert not bad, f"sample {bad[0]}: {a[bad[0]]} at 100%, {b[bad[0]]} at 300%"
print(f"volume: {n} samples, peak {max(map(abs, a[:n]))} at 100%, {max(map(abs, b[:n]))} at 300%")
PY
