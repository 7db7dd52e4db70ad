# Sourced by the window tests after they set $work, xvfb_pid and fail: wait_for, and an Xvfb
# of the test's own (its pid in xvfb_pid, for the caller's cleanup), also when a display is
# set: nothing opens on the user's desktop, and no window manager there moves the windows.

# Waits up to 10 s for a command to succeed.
wait_for() { for _ in $(seq 200); do "$@" && return 0; sleep 0.05; done; return 1; }

exec 5> "$work/display"
Xvfb -displayfd 5 -screen 0 1024x768x24 -nolisten tcp -noreset >/dev/null 2>&1 &
xvfb_pid=$!
exec 5>&-
wait_for test -s "$work/display" || fail "Xvfb did not start"
export DISPLAY=":$(head -1 "$work/display")"
unset XAUTHORITY WAYLAND_DISPLAY
export SDL_AUDIODRIVER="${SDL_AUDIODRIVER:-dummy}" QT_QPA_PLATFORM=xcb
