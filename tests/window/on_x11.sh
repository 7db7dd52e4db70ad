#!/usr/bin/env bash
# Runs a test program of the window on X11, on an Xvfb of its own.
# Usage: on_x11.sh PROGRAM [ARGS...]
set -euo pipefail
work=$(mktemp -d)
xvfb_pid=""
cleanup() {
    [ -n "$xvfb_pid" ] && kill "$xvfb_pid" 2>/dev/null || true
    rm -rf "$work"
}
trap cleanup EXIT
fail() { echo "FAIL: $*"; exit 1; }
. "$(dirname "${BASH_SOURCE[0]}")/display.sh"
"$@"
