#!/usr/bin/env bash
# Fails when the #include lines of the core join two of its folders in a circle. Inside one
# folder files may include each other (the chips of one machine call each other as the
# hardware does); between folders the includes must only go down: stream and paths (base/)
# at the bottom, the CPU cores and machines above, the controller and then the host on top;
# platform/ is counted for its interface header (the backends in its subfolders are not).
# Usage: check_layers.sh [source folder]
set -euo pipefail
cd "${1:-$(dirname "$0")/..}"
core="base control host pce nes gb cpu65 platform"
edges=$(mktemp)
trap 'rm -f "$edges"' EXIT
for from in $core; do
    [ -d "$from" ] || continue
    for file in "$from"/*.cpp "$from"/*.h; do
        [ -e "$file" ] || continue
        # "../pce/vdc.h" from a folder of the core names pce/ too
        sed -n 's@^[[:space:]]*#[[:space:]]*include[[:space:]]*"\(\.\./\)*\([^/"]*\)/[^"]*".*@\2@p' "$file" |
        while read -r to; do
            if [ "$to" != "$from" ] && [[ " $core " == *" $to "* ]]; then echo "$from $to $file"; fi
        done
    done
done | sort -u >"$edges"
if ! loop=$(cut -d' ' -f1,2 "$edges" | sort -u | tsort 2>&1 >/dev/null) || [ -n "$loop" ]; then
    echo "check_layers: the includes of the core join folders in a circle:" >&2
    echo "$loop" | sed -e 's/^tsort: -: input contains a loop:/ a circle through:/' -e 's/^tsort: /   /' >&2
    members=" $(echo "$loop" | sed -n '/input contains a loop/!s/^tsort: //p' | tr '\n' ' ') "
    echo "includes between those folders (from, to, file):" >&2
    while read -r from to file; do
        if [[ "$members" == *" $from "* && "$members" == *" $to "* ]]; then echo "  $from -> $to  $file" >&2; fi
    done <"$edges"
    exit 1
fi
echo "check_layers: no circle between folders; from the top:" $(cut -d' ' -f1,2 "$edges" | sort -u | tsort)
