#!/usr/bin/env bash
# Starts the program from a copy of its folder and checks that it is still running after a
# moment: start-up completed without a crash or an early exit.
set -u
exe=$1
dir=$(mktemp -d)
trap 'rm -rf "$dir"' EXIT
cp "$exe" "$dir/"
cp "$(dirname "$exe")"/clspin.avi "$(dirname "$exe")"/Help.hlp "$dir/" 2>/dev/null
export XDG_RUNTIME_DIR=$dir/runtime
mkdir -m 0700 "$XDG_RUNTIME_DIR"
"$dir/$(basename "$exe")" &
pid=$!
sleep 3
if ! kill -0 "$pid" 2>/dev/null; then
    wait "$pid"
    echo "kivra exited during start-up with status $?" >&2
    exit 1
fi
kill -TERM "$pid"
wait "$pid" 2>/dev/null
exit 0
