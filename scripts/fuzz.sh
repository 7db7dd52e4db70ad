#!/usr/bin/env bash
# Builds the libFuzzer harnesses (fuzz/) with clang in build-fuzz and runs them.
#
#   scripts/fuzz.sh [--seconds N] [harness...]
#       each harness over its seed corpus (which holds the inputs of faults fixed before),
#       then N seconds of fuzzing (default 8), one after the other. CI runs this.
#   scripts/fuzz.sh --long [--seconds N] [harness...]
#       every harness at once, niced, one core each, until it has run 10 million inputs or
#       N seconds (default 1800); the corpora
#       grow in build-fuzz/corpus/<harness> and are used again by the next long run; logs in
#       build-fuzz/logs/<harness>.log. Ends with inputs, exec/s and coverage per harness.
#
# Harness names: detect pce_image nes_image gb_image pce_state nes_state gb_state
# soundlog_play soundlog_export input_script symbols bindings. Any report (sanitizer error, crash, leak,
# an input running over 5 s, over 2 GB of memory) fails the run; the input that caused it
# is kept in build-fuzz/artifacts/ and replays with build-fuzz/fuzz/fuzz_<harness> <file>.
set -euo pipefail
cd "$(dirname "$0")/.."
. scripts/deps.sh
triemu_need_packages $TRIEMU_BUILD_PACKAGES clang libclang-rt-dev

long=0
seconds=""
harnesses=()
while [ $# -gt 0 ]; do
    case "$1" in
    --long) long=1 ;;
    --seconds) seconds="$2"; shift ;;
    *) harnesses+=("$1") ;;
    esac
    shift
done
[ -n "$seconds" ] || { [ "$long" = 1 ] && seconds=1800 || seconds=8; }
[ ${#harnesses[@]} -gt 0 ] || harnesses=(detect pce_image nes_image gb_image pce_state nes_state gb_state
                                         soundlog_play soundlog_export input_script symbols bindings)

CC=clang CXX=clang++ cmake -S . -B build-fuzz -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DTRIEMU_FUZZ=ON \
    -DTRIEMU_QT=OFF -DTRIEMU_TESTS=OFF >/dev/null
cmake --build build-fuzz --target triemu_fuzz

b=build-fuzz
mkdir -p $b/artifacts $b/logs
# stderr of the program itself ("triemu: ..." reasons) is closed; libFuzzer and the
# sanitizers keep reporting on their own copy of it
flags=(-timeout=5 -rss_limit_mb=2048 -close_fd_mask=2 -print_final_stats=1)

# From a log's final stats and last status line: inputs run, seconds, exec/s, coverage
# (edges), features and peak memory.
summary() {
    local line stat
    line=$(grep -E '^#[0-9]+' "$2" | tail -1 || true)
    final() { grep -E "^stat::$1:" "$2" | awk '{print $2}' || true; }
    local runs=$(final number_of_executed_units "$2") eps=$(final average_exec_per_sec "$2")
    printf '%-16s inputs %-9s s %-5s exec/s %-5s cov %-5s ft %-6s rss %s MB\n' "$1" "${runs:-?}" \
        "$([ -n "$runs" ] && [ "${eps:-0}" -gt 0 ] && echo $((runs / eps)) || echo '?')" "${eps:-?}" \
        "$(sed -n 's/.*cov: \([0-9]*\).*/\1/p' <<<"$line")" "$(sed -n 's/.*ft: \([0-9]*\).*/\1/p' <<<"$line")" \
        "$(final peak_rss_mb "$2")"
}

failed=()
if [ "$long" = 0 ]; then
    scratch=$(mktemp -d)
    trap 'rm -rf "$scratch"' EXIT
    for h in "${harnesses[@]}"; do
        mkdir -p "$scratch/$h"
        log=$scratch/$h.log
        if $b/fuzz/fuzz_$h "${flags[@]}" -max_total_time="$seconds" -artifact_prefix=$b/artifacts/$h- \
            "$scratch/$h" $b/fuzz-seeds/$h >"$log" 2>&1; then
            summary "$h" "$log"
        else
            echo "== fuzz_$h reported a fault:"
            grep -v -E '^(#[0-9]+|INFO:|MS:|stat::|Done|[[:space:]]+NEW_FUNC|  )' "$log" | tail -60
            failed+=("$h")
        fi
    done
else
    pids=()
    for h in "${harnesses[@]}"; do
        mkdir -p $b/corpus/$h
        nice -n 10 $b/fuzz/fuzz_$h "${flags[@]}" -runs=10000000 -max_total_time="$seconds" -artifact_prefix=$b/artifacts/$h- \
            $b/corpus/$h $b/fuzz-seeds/$h >$b/logs/$h.log 2>&1 &
        pids+=($!)
    done
    for i in "${!harnesses[@]}"; do
        h=${harnesses[$i]}
        if wait "${pids[$i]}"; then summary "$h" $b/logs/$h.log
        else echo "== fuzz_$h reported a fault (see $b/logs/$h.log)"; failed+=("$h"); fi
    done
fi
if [ ${#failed[@]} -gt 0 ]; then
    echo "fuzzers that reported a fault: ${failed[*]}"
    exit 1
fi
