#!/usr/bin/env bash
# The real program in a real notification area (trayer on a private X server), worked with the
# mouse: the icon docks once, its left click brings the hidden window back, its right click opens
# the menu whose first item hides and shows the window, and its Exit ends the program, which
# saves the settings and takes the icon away.
# Usage: tray_x11.sh <kivra executable>
source "$(dirname "$0")/x11_session.sh"
x11_start
type -P trayer >/dev/null || fail "trayer is missing (scripts/setup.sh installs it)"
settings=$program/kivra2.ini

trayer --edge top --align right --widthtype pixel --width 100 --height 24 >"$work/trayer.log" 2>&1 &
started+=($!)
trayer_pid=$!
wait_for 20 eval 'xdotool search --onlyvisible --pid '"$trayer_pid"' >/dev/null 2>&1' ||
    fail "trayer shows no panel"

# The docked icons of process $1: its visible windows no bigger than an icon.
tray_icons() {
    named_windows "$1" | awk '$2 <= 32 && $3 <= 32 { print $1 }'
}
icon_count_is() { [ "$(tray_icons "$2" | wc -l)" -eq "$1" ]; }
# Clicks mouse button $2 on the centre of the icon of process $1.
click_icon() {
    local icon
    icon=$(tray_icons "$1" | head -1)
    [ -n "$icon" ] || fail "no tray icon to click"
    eval "$(xdotool getwindowgeometry --shell "$icon")"
    xdotool mousemove $((X + WIDTH / 2)) $((Y + HEIGHT / 2))
    sleep 0.2
    xdotool click "$2"
}
# The open popup menu of process $1.
menu_window() {
    named_windows "$1" | awk '$4 == "popup" && ($2 > 32 || $3 > 32) { print $1; exit }'
}
menu_open() { [ -n "$(menu_window "$1")" ]; }
menu_closed() { [ -z "$(menu_window "$1")" ]; }
# Right click on the icon, then a click on the menu's first ("first") or last ("last") item.
tray_menu() {
    click_icon "$1" 3
    wait_for 10 menu_open "$1" || fail "the right button opened no menu"
    eval "$(xdotool getwindowgeometry --shell "$(menu_window "$1")")"
    local y=$((Y + 12))
    [ "$2" = last ] && y=$((Y + HEIGHT - 12))
    xdotool mousemove $((X + WIDTH / 2)) "$y"
    sleep 0.3
    xdotool click 1
    wait_for 10 menu_closed "$1" || fail "the menu stayed open after a click on its $2 item"
}

start_kivra kivra
wait_for 30 window_shown "$kivra" || fail "the program shows no window"
wait_for 20 icon_count_is 1 "$kivra" || fail "the icon did not dock in the notification area"

# Left click brings a hidden window back.
type_into "$kivra" alt+t h
wait_for 10 window_hidden "$kivra" || fail "Tools > Hide Kivra left the window shown"
click_icon "$kivra" 1
wait_for 10 window_shown "$kivra" || fail "a left click on the icon did not show the window"

# The right button opens the menu at the pointer.
click_icon "$kivra" 3
wait_for 10 menu_open "$kivra" || fail "the right button opened no menu"
eval "$(xdotool getmouselocation --shell)"
pointer_x=$X pointer_y=$Y
eval "$(xdotool getwindowgeometry --shell "$(menu_window "$kivra")")"
# At the pointer, moved only as far as the screen's edge demands.
[ "$Y" -eq "$pointer_y" ] && [ "$X" -le "$pointer_x" ] && [ $((X + WIDTH)) -ge $((pointer_x - 1)) ] ||
    fail "the menu opened at $X,$Y (${WIDTH}x$HEIGHT), the pointer is at $pointer_x,$pointer_y"
xdotool key Escape
wait_for 10 menu_closed "$kivra" || fail "Escape left the menu open"

# Its first item hides the shown window, then shows the hidden one.
tray_menu "$kivra" first
wait_for 10 window_hidden "$kivra" || fail "the menu's first item did not hide the window"
tray_menu "$kivra" first
wait_for 10 window_shown "$kivra" || fail "the menu's first item did not show the window"

# A second start leaves one icon.
start_kivra second
wait_exit "$second" 10 status || fail "the second copy did not end"
[ "$status" -eq 0 ] || fail "the second copy ended with status $status"
icon_count_is 1 "$kivra" || fail "not exactly one icon after a second start"

[ ! -e "$settings" ] || fail "the settings were written before Exit"
tray_menu "$kivra" last # E&xit
wait_exit "$kivra" 30 status || fail "the tray's Exit did not end the program"
[ "$status" -eq 0 ] || fail "the program ended with status $status"
[ -s "$settings" ] || fail "the tray's Exit did not save the settings"
wait_for 10 eval '[ -z "$(xwininfo -root -tree | grep -F "(\"kivra\"")" ]' ||
    fail "windows of the program are left after Exit"

echo "tray on X11: all checks passed"
