# Sourced by the window benchmarks and tests that want a display of their own.
# xvfb_start WxH: an Xvfb at that size on a free display number, found through -displayfd
# in "$work/display" (the caller's work folder); sets xvfb_pid and xvfb_display (":N") and
# adds the pid to the caller's pids array for its cleanup. Fails when it does not come up
# within 5 s.
xvfb_start() {
    : >"$work/display"
    Xvfb -displayfd 5 -screen 0 "${1}x24" -nolisten tcp -noreset 5>"$work/display" >/dev/null 2>&1 &
    xvfb_pid=$!
    pids+=("$xvfb_pid")
    for _ in $(seq 100); do [ -s "$work/display" ] && break; sleep 0.05; done
    [ -s "$work/display" ] || return 1
    xvfb_display=":$(head -1 "$work/display")"
}
