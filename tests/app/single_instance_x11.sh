#!/usr/bin/env bash
# Two real copies of the program on one X server without a notification area: the second start
# brings the hidden window of the first back and ends at once, leaving the settings to the first;
# a first copy killed outright leaves nothing that stops the next start.
# Usage: single_instance_x11.sh <kivra executable>
source "$(dirname "$0")/x11_session.sh"
x11_start
settings=$program/kivra2.ini

# The program's own lock and socket in the runtime folder; others (a session bus) may be there too.
own_files() {
    ls -A "$XDG_RUNTIME_DIR" | grep -E '^kivra-[0-9]+\.(lock|socket)$'
}

# ---- A second start brings the first copy's window back ----------------------------------------
start_kivra first
wait_for 30 window_shown "$first" || fail "the first copy shows no window"
window=$(visible_window "$first")
# No taskbar button: the window is a utility window, kept to its program's group.
xprop -id "$window" _NET_WM_WINDOW_TYPE | grep -q _NET_WM_WINDOW_TYPE_UTILITY ||
    fail "the main window is no tool window: $(xprop -id "$window" _NET_WM_WINDOW_TYPE)"
xprop -id "$window" WM_TRANSIENT_FOR | grep -q 'window id' ||
    fail "the main window belongs to no group: $(xprop -id "$window" WM_TRANSIENT_FOR)"

type_into "$first" alt+t h # Tools > Hide Kivra
wait_for 10 window_hidden "$first" || fail "Tools > Hide Kivra left the window shown"
running "$first" || fail "hiding the window ended the program"
[ ! -e "$settings" ] || fail "the settings were written before Exit"

start_kivra second
begin=$(date +%s%N)
wait_exit "$second" 10 status || fail "the second copy is still running after 10 s"
elapsed_ms=$((($(date +%s%N) - begin) / 1000000))
[ "$status" -eq 0 ] || fail "the second copy ended with status $status"
[ "$elapsed_ms" -le 2000 ] || fail "the second copy took $elapsed_ms ms to end"
echo "the second copy ended after $elapsed_ms ms"
wait_for 10 window_shown "$first" || fail "the first copy's window did not come back"
[ ! -e "$settings" ] || fail "the second copy wrote the settings"

type_into "$first" alt+t x # Tools > Exit
wait_exit "$first" 30 status || fail "Exit did not end the first copy"
[ "$status" -eq 0 ] || fail "the first copy ended with status $status"
[ -s "$settings" ] || fail "Exit did not save the settings"
grep -q '^\[Anti-Idle Options\]' "$settings" || fail "the saved settings are not complete"
[ -z "$(own_files)" ] || fail "lock or socket left after Exit: $(own_files)"

# ---- A copy killed outright stops nothing ----------------------------------------------------
rm -f "$settings"
start_kivra killed
wait_for 30 window_shown "$killed" || fail "the copy to be killed shows no window"
kill -KILL "$killed"
wait "$killed" 2>/dev/null
[ -n "$(own_files)" ] || fail "the killed copy left nothing behind to test with"

start_kivra next
wait_for 30 window_shown "$next" || fail "the start after a killed copy shows no window"
sleep 1
running "$next" || fail "the start after a killed copy ended"
# It holds the lock and answers like any first copy.
start_kivra later
wait_exit "$later" 10 status || fail "a start beside the running copy did not end"
[ "$status" -eq 0 ] || fail "a start beside the running copy ended with status $status"
running "$next" || fail "the running copy ended"

type_into "$next" alt+t x
wait_exit "$next" 30 status || fail "Exit did not end the copy started after the kill"
[ "$status" -eq 0 ] || fail "the copy started after the kill ended with status $status"
[ -s "$settings" ] || fail "the copy started after the kill did not save its settings"

echo "single instance on X11: all checks passed"
