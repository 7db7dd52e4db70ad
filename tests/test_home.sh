#!/usr/bin/env bash
# The tests' homes, made afresh: ROOT/NAME for each name, with its XDG folders.
# Usage: test_home.sh ROOT NAME...
set -euo pipefail
root=$1
shift
rm -rf "$root"
for name in "$@"; do
    h=$root/$name
    mkdir -p "$h/.config" "$h/.local/share" "$h/.cache" "$h/runtime"
    chmod 700 "$h/runtime"
done
