# Sourced by the tests that run the real program on a private X server (Xvfb) and work it with
# real input (xdotool). Everything started here is recorded by its process id and stopped on
# exit, also when a check fails. A test that cannot get an X server skips with status 77.
#
# Usage: source this file with the program's executable in $1, then call x11_start.

set -u

kivra_exe=$1
work=$(mktemp -d "${TMPDIR:-/tmp}/kivra-x11.$$.XXXXXX")
started=()

x11_cleanup() {
    local pid
    for pid in "${started[@]}"; do
        kill -TERM "$pid" 2>/dev/null
    done
    for pid in "${started[@]}"; do
        for _ in $(seq 50); do
            kill -0 "$pid" 2>/dev/null || break
            sleep 0.1
        done
        kill -KILL "$pid" 2>/dev/null
        wait "$pid" 2>/dev/null
    done
    rm -rf "$work"
}
trap x11_cleanup EXIT

fail() {
    echo "FAIL: $*" >&2
    if [ -n "${DISPLAY:-}" ] && type -P xwininfo >/dev/null; then
        echo "--- windows on $DISPLAY:" >&2
        xwininfo -root -tree 2>&1 | grep -v '^\s*$' | head -40 >&2
    fi
    for log in "$work"/*.log; do
        [ -s "$log" ] && { echo "--- $log:" >&2; tail -20 "$log" >&2; }
    done
    exit 1
}

# No call into the X server may hang the test.
xdotool() { timeout 10 env xdotool "$@"; }
xwininfo() { timeout 10 env xwininfo "$@"; }
xprop() { timeout 10 env xprop "$@"; }

skip() {
    echo "SKIP: $*"
    exit 77
}

# Waits up to $1 seconds for the command that follows to succeed.
wait_for() {
    local seconds=$1
    shift
    local deadline=$((SECONDS + seconds))
    until "$@"; do
        [ "$SECONDS" -lt "$deadline" ] || return 1
        sleep 0.1
    done
}

# Starts a private X server on a display number it picks itself.
x11_start() {
    for tool in Xvfb xdotool xwininfo xprop; do
        type -P "$tool" >/dev/null || fail "$tool is missing (scripts/setup.sh installs it)"
    done
    # -noreset: the server would otherwise start over whenever its last client leaves, refusing
    # the next one for a moment.
    Xvfb -displayfd 3 -screen 0 1024x768x24 -nolisten tcp -noreset 3>"$work/display" >"$work/xvfb.log" 2>&1 &
    started+=($!)
    wait_for 20 test -s "$work/display" || skip "Xvfb cannot run here: $(tail -3 "$work/xvfb.log")"
    export DISPLAY=:$(head -1 "$work/display")
    wait_for 20 xwininfo -root >/dev/null 2>&1 || skip "Xvfb started but does not answer"

    # The program's own folder and the user's private runtime folder, as on a desktop.
    export QT_QPA_PLATFORM=xcb
    export XDG_RUNTIME_DIR=$work/runtime
    mkdir -m 0700 "$XDG_RUNTIME_DIR"
    program=$work/program
    mkdir "$program"
    cp "$kivra_exe" "$program/kivra"
    cp "$(dirname "$kivra_exe")"/clspin.avi "$(dirname "$kivra_exe")"/Help.hlp "$program/" ||
        fail "the data files are not beside the executable"
}

# Starts the program from its folder; its process id lands in the variable named $1.
start_kivra() {
    local log="$work/kivra.$((${#started[@]})).log"
    "$program/kivra" >"$log" 2>&1 &
    started+=($!)
    printf -v "$1" '%s' "$!"
}

# The mapped windows of process $1 named after the product: id, width, height, and "popup" for
# a window the window manager does not handle (a menu or a docked icon), else "window".
named_windows() {
    local window kind
    for window in $(xdotool search --onlyvisible --pid "$1" --name '^Kivra v2\.1$' 2>/dev/null); do
        eval "$(xdotool getwindowgeometry --shell "$window")"
        kind=window
        xwininfo -id "$window" 2>/dev/null | grep -q 'Override Redirect State: yes' && kind=popup
        echo "$window $WIDTH $HEIGHT $kind"
    done
}
# The program's main window of process $1, when it is shown.
visible_window() {
    named_windows "$1" | awk '$4 == "window" && ($2 > 32 || $3 > 32) { print $1; exit }'
}
window_shown() { [ -n "$(visible_window "$1")" ]; }
window_hidden() { [ -z "$(visible_window "$1")" ]; }

# Types keys into the main window of process $1, as a user at the keyboard does.
type_into() {
    local pid=$1
    shift
    local window
    window=$(visible_window "$pid")
    [ -n "$window" ] || fail "no window of $pid to type into"
    xdotool windowfocus --sync "$window" || fail "cannot focus window $window"
    local key
    for key in "$@"; do
        xdotool key --clearmodifiers "$key"
        sleep 0.2
    done
}

# A process that has ended but was not yet collected counts as ended.
running() {
    local state
    state=$(ps -o stat= -p "$1" 2>/dev/null) || return 1
    [[ $state != Z* ]]
}
# Waits up to $2 seconds for process $1 to end; its exit status lands in the variable named $3.
wait_exit() {
    wait_for "$2" eval '! running '"$1" || return 1
    wait "$1"
    printf -v "$3" '%s' "$?"
}
