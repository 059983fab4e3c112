#!/usr/bin/env bash
# Processor time of the running program, as a share of one core, over a measuring window
# (30 s unless KIVRA_BENCH_SECONDS says otherwise):
#   (a) at rest: the window shown with its animation playing;
#   (b) during an ICMP Anti-Idle session to 127.0.0.1 at a frequency of 1 minute, started with
#       Ctrl+A as a user would; the window spans the session's second cycle.
# The program runs from a temporary program folder on a private X server (Xvfb, no window
# manager), with its own runtime folder. The time is what the scheduler counts for all its
# threads (/proc/PID/task/*/schedstat). Pinging needs root or CAP_NET_RAW.
#
#     bash bench/idle_cpu.sh BUILD_FOLDER
set -u

build=$(cd "${1:?usage: $0 BUILD_FOLDER}" && pwd)
seconds=${KIVRA_BENCH_SECONDS:-30}
settle=5
exe=$build/kivra

[ -x "$exe" ] || { echo "skipped: no kivra executable in $build"; exit 0; }

# The tests' private X server and process bookkeeping: every process started is recorded and
# stopped on exit.
source "$(dirname "$0")/../tests/app/x11_session.sh" "$exe"
# A benchmark that cannot run says why and lets the others run.
skip() {
    echo "skipped: $*"
    exit 0
}
fail() { skip "$@"; }
x11_start

# Nanoseconds that the threads of process $1 have run. The scheduler counts them exactly; the
# clock ticks of /proc/PID/stat are samples, coarse against a program that wakes a dozen times
# a second for well under a tick each time.
cpu_ns() {
    local total=0 run rest
    for task in /proc/"$1"/task/*/schedstat; do
        read -r run rest <"$task" 2>/dev/null || continue
        total=$((total + run))
    done
    [ "$total" -gt 0 ] && echo "$total"
}

now_ns() { date +%s%N; }

# Echo requests sent on this machine so far.
echo_requests() {
    awk '/^Icmp:/ { if (!names) { for (i = 2; i <= NF; ++i) col[$i] = i; names = 1 }
                    else print $col["OutEchos"] }' /proc/net/snmp
}

echoes_above() { [ "$(echo_requests)" -gt "$1" ]; }

# Percentage of one core that process $1 uses over the measuring window, to two decimals.
measure() {
    local pid=$1 cpu0 cpu1 t0 t1
    cpu0=$(cpu_ns "$pid") && t0=$(now_ns) || return 1
    sleep "$seconds"
    cpu1=$(cpu_ns "$pid") && t1=$(now_ns) || return 1
    awk -v cpu=$((cpu1 - cpu0)) -v ns=$((t1 - t0)) 'BEGIN { printf "%.2f", 100 * cpu / ns }'
}

# Starts the program from a fresh program folder holding the settings file $1 (none when
# empty); the process id lands in $pid and the window in $window.
start_program() {
    local run=$work/run$((${#started[@]}))
    mkdir -p "$run"
    cp -r "$program" "$run/program"
    mkdir -m 0700 "$run/runtime"
    [ -n "$1" ] && printf '%s' "$1" >"$run/program/kivra2.ini"
    XDG_RUNTIME_DIR=$run/runtime "$run/program/kivra" >"$run/kivra.log" 2>&1 &
    pid=$!
    started+=("$pid")
    window=
    local deadline=$((SECONDS + 20))
    while [ -z "$window" ] && [ "$SECONDS" -lt "$deadline" ]; do
        window=$(xdotool search --onlyvisible --pid "$pid" --name '^Kivra v2\.1$' 2>/dev/null |
            head -1)
        [ -n "$window" ] || sleep 0.2
    done
    [ -n "$window" ] || { tail -5 "$run/kivra.log"; skip "the program shows no window"; }
}

stop_program() {
    kill -TERM "$pid" 2>/dev/null
    wait "$pid" 2>/dev/null
}

# (a) At rest.
start_program ""
sleep "$settle"
rest=$(measure "$pid") || skip "the program ended while it was measured"
stop_program

# (b) An ICMP session to 127.0.0.1 every minute. The proxy box lets a cycle run without a
# dial-up connection.
start_program "[Anti-Idle Options]
Method=1
Frequecy=1
Host=127.0.0.1
[Proxy Options]
Enabled=1
"
# The session's first ping leaves at once; a key pressed before the window takes input is
# pressed again.
session_started() {
    local before
    before=$(echo_requests)
    xdotool windowfocus --sync "$window" >/dev/null 2>&1
    xdotool key --clearmodifiers ctrl+a
    wait_for 5 echoes_above "$before"
}
sleep 1
for attempt in 1 2 3; do
    started_at=$SECONDS
    session_started && break
    [ "$attempt" = 3 ] && skip "Ctrl+A started no ping session"
done
# The window opens late enough to hold the cycle at one minute.
open_at=$((started_at + (settle > 60 + 5 - seconds ? settle : 60 + 5 - seconds)))
[ "$SECONDS" -lt "$open_at" ] && sleep $((open_at - SECONDS))
before=$(echo_requests)
session=$(measure "$pid") || skip "the program ended while it was measured"
echoes=$(($(echo_requests) - before))
stop_program

echo "At rest, animation playing:        $rest % of one core over ${seconds} s"
echo "ICMP session to 127.0.0.1, 1 min:  $session % of one core over ${seconds} s" \
    "($echoes echo requests sent in that time)"
awk -v a="$rest" -v b="$session" \
    'BEGIN { printf "Session minus rest:                %+.2f percentage points\n", b - a }'
